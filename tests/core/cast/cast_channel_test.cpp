// The Cast channel and codec against independent peers: castv2's own protobuf definitions
// (the fake Cast device and the codec check) and a raw TLS socket for bytes castv2 would
// refuse. Time-outs run on a virtual clock while the peers answer in real time.
#include "core/cast/cast_channel.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/cast/node_peer.h"
#include "platform/dispatch/test_loop.h"
#include "support/required_tool.h"
#include "support/test_certificate.h"

namespace ondrel {
namespace {

using testkit::NodePeer;
using testkit::waitUntil;
using json = nlohmann::json;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0F]);
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

json peerConfig(json extra = json::object()) {
    const auto& certificate = testkit::testCertificate();
    extra["key"] = certificate.keyFile;
    extra["cert"] = certificate.certFile;
    return extra;
}

class CastPeerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testkit::haveNodePeers()) {
            SKIP_OR_FAIL_WITHOUT(
                "node or the peers' npm packages are missing (run tests/peers/setup)");
        }
    }
};

// ---- the codec against castv2's decoding and encoding ----

using CastCodecCrossCheck = CastPeerTest;

TEST_F(CastCodecCrossCheck, RecordsReadTheSameBothWays) {
    const std::vector<CastMessage> messages = {
        {"a", "b", "c", "{}"},
        {"sender-0", "receiver-0", "urn:x-cast:com.google.cast.receiver",
         R"({"type":"LAUNCH","appId":"CC1AD845","requestId":1})"},
        {"", "", "", ""},
        {"sender-0", "transport-1", "urn:x-cast:com.google.cast.media",
         R"({"title":"Schöne Grüße — שלום 🎵","pad":")" + std::string(300, 'x') + "\"}"},
    };
    json job = {{"decode", json::array()}, {"encode", json::array()}};
    for (const auto& m : messages) {
        job["decode"].push_back(hex(m.encoded()));
        job["encode"].push_back({{"source", m.source},
                                 {"destination", m.destination},
                                 {"namespace", m.namespace_},
                                 {"payload", m.payload}});
    }
    // Unknown fields around the known ones: both decoders skip them.
    const std::string unknown = std::string("\x50\x96\x01", 3) +
                                CastMessage{"a", "b", "c", "{}"}.encoded() +
                                std::string("\x7A\x02zz", 4);
    job["decode"].push_back(hex(unknown));

    NodePeer check("codec_check.cjs", job, false);
    const auto result =
        check.waitFor(NodePeer::Match([](const json& e) { return e.contains("decoded"); }), 15);
    ASSERT_TRUE(result) << "castv2 gave no answer";
    const json& decoded = (*result)["decoded"];
    const json& encoded = (*result)["encoded"];
    ASSERT_EQ(decoded.size(), messages.size() + 1);
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(decoded[i]["protocolVersion"], 0);
        EXPECT_EQ(decoded[i]["payloadType"], 0);
        EXPECT_EQ(decoded[i]["source"], messages[i].source);
        EXPECT_EQ(decoded[i]["destination"], messages[i].destination);
        EXPECT_EQ(decoded[i]["namespace"], messages[i].namespace_);
        EXPECT_EQ(decoded[i]["payload"], messages[i].payload);
        EXPECT_EQ(CastMessage::decode(unhex(encoded[i].get<std::string>())), messages[i]);
    }
    // castv2 writes the example record byte for byte as the system does.
    EXPECT_EQ(encoded[0], "08001201611a0162220163280032027b7d");
    EXPECT_EQ(decoded.back()["payload"], "{}");
    EXPECT_EQ(CastMessage::decode(unknown), (CastMessage{"a", "b", "c", "{}"}));
}

// ---- the channel ----

// A channel on a virtual-time loop, with what it handed to its owner.
struct ChannelHarness {
    TestLoop loop;
    std::shared_ptr<Queue> owner = loop.makeSerialQueue("owner");
    std::shared_ptr<CastChannel> channel;
    int ready = 0;
    std::vector<CastMessage> messages;
    std::vector<std::string> losses;

    explicit ChannelHarness(uint16_t port, const std::string& host = "127.0.0.1") {
        channel = CastChannel::make(host, port, owner);
        channel->onReady = [this] { ++ready; };
        channel->onMessage = [this](const CastMessage& m) { messages.push_back(m); };
        channel->onLost = [this](const std::string& reason) { losses.push_back(reason); };
        channel->start();
    }
    // The connection's last events run while the loop is still there.
    ~ChannelHarness() {
        channel->close();
        channel.reset();
        testkit::keepPumping(0.05, [this] { pump(); });
    }
    void pump() { loop.runUntilIdle(); }
    bool waitFor(const std::function<bool()>& done, double seconds = 5) {
        return waitUntil(done, seconds, [this] { pump(); });
    }
    bool waitReady() {
        return waitFor([this] { return ready > 0 || !losses.empty(); }) && ready == 1;
    }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const auto& m : messages) out.push_back(m.json().value("type", ""));
        return out;
    }
};

using CastChannelDeviceTest = CastPeerTest;

TEST_F(CastChannelDeviceTest, NumbersRequestsAndAnswersTheHeartbeat) {
    NodePeer device("fake_cast_device.cjs", peerConfig({{"pingOnConnect", true}}));
    ChannelHarness h(device.port());
    ASSERT_TRUE(h.waitReady()) << (h.losses.empty() ? "" : h.losses[0]);

    const auto connect = h.channel->send("receiver-0", CastChannel::connectionNamespace,
                                         {{"type", "CONNECT"}, {"origin", json::object()}});
    const auto launch = h.channel->send("receiver-0", CastChannel::receiverNamespace,
                                        {{"type", "LAUNCH"}, {"appId", "CC1AD845"}});
    const auto status =
        h.channel->send("receiver-0", CastChannel::receiverNamespace, {{"type", "GET_STATUS"}});
    const auto own = h.channel->send("receiver-0", CastChannel::receiverNamespace,
                                     {{"type", "GET_STATUS"}, {"requestId", 77}});
    const auto close =
        h.channel->send("receiver-0", CastChannel::connectionNamespace, {{"type", "CLOSE"}});
    EXPECT_EQ(connect, std::nullopt);
    EXPECT_EQ(launch, 1);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(own, std::nullopt);
    EXPECT_EQ(close, std::nullopt);

    // The device saw the numbers (decoded by castv2), and its PING was answered by a PONG to
    // receiver-0 without a number, which the owner never saw.
    ASSERT_TRUE(device.waitFor(NodePeer::rx("PONG"), 5, [&] { h.pump(); }));
    const auto pong = device.received("PONG").at(0);
    EXPECT_EQ(pong["destination"], "receiver-0");
    EXPECT_EQ(pong["source"], "sender-0");
    EXPECT_FALSE(pong["payload"].contains("requestId"));
    ASSERT_TRUE(device.waitFor(NodePeer::rx("CLOSE"), 5, [&] { h.pump(); }));
    EXPECT_EQ(device.received("LAUNCH").at(0)["payload"]["requestId"], 1);
    EXPECT_FALSE(device.received("CONNECT").at(0)["payload"].contains("requestId"));
    EXPECT_EQ(device.received("GET_STATUS").at(1)["payload"]["requestId"], 77);

    // Answers reach the owner in order; the device's PING does not.
    ASSERT_TRUE(h.waitFor([&] { return h.messages.size() >= 3; }));
    EXPECT_EQ(h.types(),
              (std::vector<std::string>{"RECEIVER_STATUS", "RECEIVER_STATUS", "RECEIVER_STATUS"}));
    EXPECT_EQ(h.messages[0].json()["requestId"], 1);

    // The heartbeat: a PING 5 s after ready, the device's PONG delivered to the owner.
    h.loop.advance(4.9);
    EXPECT_EQ(device.received("PING").size(), 0u);
    h.loop.advance(0.1);
    ASSERT_TRUE(device.waitFor(NodePeer::rx("PING"), 5, [&] { h.pump(); }));
    EXPECT_EQ(device.received("PING").at(0)["destination"], "receiver-0");
    ASSERT_TRUE(h.waitFor([&] { return h.types().back() == "PONG"; }));

    // A device that keeps answering is never declared lost.
    for (int tick = 2; tick <= 6; ++tick) {
        h.loop.advance(5.0);
        const size_t pongs = static_cast<size_t>(tick);
        ASSERT_TRUE(h.waitFor([&] {
            size_t n = 0;
            for (const auto& t : h.types()) n += t == "PONG";
            return n >= pongs;
        })) << "tick "
            << tick;
    }
    EXPECT_TRUE(h.losses.empty());

    // Every PING so far has its PONG (the device's own report of a PING can lag behind it).
    size_t pings = 0;
    for (const auto& t : h.types()) pings += t == "PONG";
    h.channel->close();
    h.channel->close();
    h.loop.advance(30);
    // Any PING sent after the close would have reached the device before the connection ended.
    ASSERT_TRUE(device.waitFor(NodePeer::event("disconnected"), 5, [&] { h.pump(); }));
    EXPECT_EQ(device.received("PING").size(), pings);  // the heartbeat ended with the channel
    EXPECT_TRUE(h.losses.empty());                     // close() never reports a loss
}

TEST_F(CastChannelDeviceTest, SilenceEndsTheChannelBetween15And20Seconds) {
    NodePeer device("fake_cast_device.cjs", peerConfig({{"heartbeat", false}}));
    ChannelHarness h(device.port());
    ASSERT_TRUE(h.waitReady());
    h.loop.advance(19.9);
    ASSERT_TRUE(device.waitFor(NodePeer::rx("PING"), 5, [&] { h.pump(); }));
    EXPECT_TRUE(h.losses.empty());
    h.loop.advance(0.2);
    ASSERT_EQ(h.losses, std::vector<std::string>{"lost the TV (no answer for 15 s)"});
    // Three PINGs went out before (at 5, 10 and 15 s), none after the loss.
    EXPECT_TRUE(
        waitUntil([&] { return device.received("PING").size() == 3; }, 5, [&] { h.pump(); }));
    h.loop.advance(10);
    EXPECT_EQ(h.losses.size(), 1u);
}

TEST_F(CastChannelDeviceTest, UnreachableDevicesAndPortLimits) {
    uint16_t freePort = 0;
    {
        NodePeer gone("fake_cast_device.cjs", peerConfig());
        freePort = gone.port();
    }
    ChannelHarness h(freePort);
    ASSERT_TRUE(h.waitFor([&] { return !h.losses.empty(); }));
    EXPECT_EQ(h.losses, std::vector<std::string>{"cannot reach the TV: Connection refused"});
    EXPECT_EQ(h.ready, 0);

    EXPECT_EQ(CastChannel::make("127.0.0.1", 70000, h.owner)->port(), 65535);
    EXPECT_EQ(CastChannel::make("127.0.0.1", -5, h.owner)->port(), 0);
}

// ---- raw bytes: what castv2 would never send ----

using CastChannelRawTest = CastPeerTest;

std::string frameOf(const std::string& record) {
    std::string out;
    const auto n = static_cast<uint32_t>(record.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
    return out + record;
}

TEST_F(CastChannelRawTest, SkipsUnknownFieldsAndJoinsSplitFrames) {
    const std::string record =
        std::string("\x50\x96\x01", 3) +
        CastMessage{"receiver-0", "sender-0", "urn:x-cast:test", R"({"type":"HELLO"})"}.encoded() +
        std::string("\x59\x01\x02\x03\x04\x05\x06\x07\x08", 9);
    const std::string frame = frameOf(record) + CastMessage{"r", "s", "n", "{}"}.framed();
    const json chunks = json::array({{{"hex", hex(frame.substr(0, 3))}},
                                     {{"hex", hex(frame.substr(3, 10))}, {"delay", 0.05}},
                                     {{"hex", hex(frame.substr(13))}, {"delay", 0.05}}});
    NodePeer peer("raw_tls_peer.cjs", peerConfig({{"chunks", chunks}}));
    ChannelHarness h(peer.port());
    ASSERT_TRUE(h.waitFor([&] { return h.messages.size() == 2; }));
    EXPECT_EQ(h.messages[0],
              (CastMessage{"receiver-0", "sender-0", "urn:x-cast:test", R"({"type":"HELLO"})"}));
    EXPECT_EQ(h.messages[1], (CastMessage{"r", "s", "n", "{}"}));
    EXPECT_TRUE(h.losses.empty());
}

TEST_F(CastChannelRawTest, CorruptOrEndedStreamsEndTheChannelWithTheirReason) {
    const std::string good =
        CastMessage{"receiver-0", "sender-0", "urn:x", R"({"type":"A"})"}.framed();
    struct Case {
        const char* name;
        std::string bytes;
        bool end;
        size_t delivered;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"oversize header", std::string("\x00\x10\x00\x01", 4), false, 0,
         "the TV sent something that is not a Cast message"},
        {"undecodable record", good + frameOf(std::string("\x12\x01\x61\x0B", 4)), false, 0,
         "the TV sent something that is not a Cast message"},
        {"zero-length frame", std::string(4, '\0'), false, 0,
         "the TV sent something that is not a Cast message"},
        {"bytes then the end", good + good, true, 2, "the TV closed the connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodePeer peer(
            "raw_tls_peer.cjs",
            peerConfig({{"chunks", json::array({{{"hex", hex(c.bytes)}}})}, {"end", c.end}}));
        ChannelHarness h(peer.port());
        ASSERT_TRUE(h.waitFor([&] { return !h.losses.empty(); }));
        EXPECT_EQ(h.losses, std::vector<std::string>{c.reason});
        EXPECT_EQ(h.messages.size(), c.delivered);
    }
}

TEST_F(CastChannelRawTest, HalfAFrameStillCountsAsLife) {
    const std::string frame = CastMessage{"receiver-0", "sender-0", "urn:x", "{}"}.framed();
    NodePeer peer(
        "raw_tls_peer.cjs",
        peerConfig(
            {{"chunks", json::array({{{"hex", hex(frame.substr(0, 6))}, {"delay", 0.2}}})}}));
    ChannelHarness h(peer.port());
    ASSERT_TRUE(h.waitReady());
    h.loop.advance(10.0);  // silent so far: without more data it would be lost at 20 s
    ASSERT_TRUE(peer.waitFor(NodePeer::event("sent"), 5, [&] { h.pump(); }));
    testkit::keepPumping(0.3, [&] { h.pump(); });  // let the bytes arrive
    h.loop.advance(14.9);  // 24.9 s after the start, 14.9 s after the half frame
    EXPECT_TRUE(h.losses.empty());
    h.loop.advance(5.2);
    EXPECT_EQ(h.losses, std::vector<std::string>{"lost the TV (no answer for 15 s)"});
    EXPECT_TRUE(h.messages.empty());
}

}  // namespace
}  // namespace ondrel
