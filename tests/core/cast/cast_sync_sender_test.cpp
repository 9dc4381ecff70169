// The sync sender on virtual time, with a scripted device in place of the channel and its real
// Sendspin server on loopback: launch and config, the receiver's connection and reports, every
// deadline and ending. (Streaming itself, whose pump runs in real time, is tested against the
// fake device.)
#include "core/cast/cast_sync_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/cast/cast_channel.h"
#include "core/cast/scripted_device.h"
#include "core/cast/websocket_test_client.h"
#include "platform/dispatch/test_loop.h"
#include "support/wait.h"

namespace ondrel {
namespace {

using testkit::ScriptedDevice;
using testkit::waitUntil;
using testkit::WebSocketTestClient;
using json = nlohmann::json;
using Kind = CastSenderStatus::Kind;
using Status = CastSenderStatus;

const CastDevice kDevice{"cast-7", "Lounge", "Nest Audio", "127.0.0.1", 8009, std::nullopt};
const char* kApp = "ABCD1234";

Status of(Kind kind) {
    return Status::of(kind);
}

}  // namespace

void PrintTo(const CastSenderStatus& s, std::ostream* os);

namespace {

class CastSyncSenderTest : public ::testing::Test {
  public:
    void make(std::function<std::optional<std::string>(const std::string&)> route = {}) {
        CastSyncSender::Options options;
        options.appID = kApp;
        options.playerName = "Test Mac (Ondrel)";
        options.makeChannel = [this](const std::string& host, int port,
                                     std::shared_ptr<Queue> queue) -> std::shared_ptr<CastLink> {
            tv = std::make_shared<ScriptedDevice>(host, port, queue);
            return tv;
        };
        options.localAddress = route ? route : [](const std::string&) {
            return std::optional<std::string>("127.0.0.1");
        };
        sender = std::make_shared<CastSyncSender>(
            kDevice,
            [](float* buffer, uint32_t frames) { std::fill(buffer, buffer + 2 * frames, 0.0f); },
            options);
        sender->onStatus = [this](const Status& s) { statuses.push_back(s); };
        sender->onLatency = [this](double ms) { latencies.push_back(ms); };
    }
    void TearDown() override {
        clients.clear();
        if (sender) stop();
        sender.reset();
        tv.reset();
        unsetenv("ONDREL_SENDSPIN_LEAD_MS");
    }
    void pump() { loop.runUntilIdle(); }
    void start() {
        sender->start();
        pump();
        tv->ready();
        pump();
    }
    void receiverStatus(const json& apps) {
        tv->say("receiver-0", CastChannel::receiverNamespace,
                {{"type", "RECEIVER_STATUS"}, {"status", {{"applications", apps}}}});
        pump();
    }
    void launch() {
        start();
        ASSERT_EQ(tv->count("LAUNCH"), 1u);
        receiverStatus(json::array(
            {{{"appId", kApp}, {"sessionId", "sync-session"}, {"transportId", "sync-transport"}}}));
        ASSERT_EQ(statuses.back(), of(Kind::buffering));
    }
    void report(const json& payload) {
        tv->say("sync-transport", CastSyncSender::sendspinNamespace, payload);
        pump();
    }
    // The receiver's Sendspin client connects; returns once the sender has taken it.
    WebSocketTestClient& connect() {
        clients.push_back(
            std::make_unique<WebSocketTestClient>(sender->server()->advertisedPort()));
        EXPECT_TRUE(clients.back()->upgraded());
        testkit::keepPumping(0.05, [&] { pump(); });
        return *clients.back();
    }
    void stop() {
        std::atomic<bool> done{false};
        std::thread caller([&] {
            sender->stop();
            done = true;
        });
        waitUntil([&] { return done.load(); }, 2.0, [&] { pump(); });
        caller.join();
        pump();
    }

    TestLoop loop;
    std::shared_ptr<ScriptedDevice> tv;
    std::shared_ptr<CastSyncSender> sender;
    std::vector<Status> statuses;
    std::vector<double> latencies;
    std::vector<std::unique_ptr<WebSocketTestClient>> clients;
};

TEST_F(CastSyncSenderTest, LaunchesTheReceiverAndSendsItTheConfig) {
    make();
    sender->start();
    sender->start();
    pump();
    EXPECT_EQ(statuses, std::vector<Status>{of(Kind::connecting)});
    EXPECT_EQ(latencies, std::vector<double>{1030.0});
    receiverStatus(json::array({{{"appId", kApp}, {"sessionId", "s"}, {"transportId", "t"}}}));
    EXPECT_EQ(statuses.size(), 1u);  // before the LAUNCH: ignored

    tv->ready();
    pump();
    ASSERT_EQ(tv->sent.size(), 2u);
    EXPECT_EQ(tv->sent[0].type(), "CONNECT");
    EXPECT_EQ(tv->sent[1].payload, (json{{"type", "LAUNCH"}, {"appId", kApp}, {"requestId", 1}}));

    receiverStatus(
        json::array({{{"appId", "CC1AD845"}, {"sessionId", "x"}, {"transportId", "y"}}}));
    receiverStatus(json::array({{{"appId", kApp}, {"sessionId", "sync-session"}}}));
    EXPECT_EQ(statuses.size(), 1u);

    receiverStatus(json::array(
        {{{"appId", kApp}, {"sessionId", "sync-session"}, {"transportId", "sync-transport"}}}));
    EXPECT_EQ(statuses.back(), of(Kind::buffering));
    EXPECT_EQ(tv->sent[2].type(), "CONNECT");
    EXPECT_EQ(tv->sent[2].destination, "sync-transport");
    ASSERT_EQ(tv->count("config"), 1u);  // at once
    const auto config = tv->last("config");
    EXPECT_EQ(config.destination, "sync-transport");
    EXPECT_EQ(config.namespace_, "urn:x-cast:sendspin");
    EXPECT_EQ(config.payload,
              (json{{"type", "config"},
                    {"serverUrl", "ws://127.0.0.1:" + std::to_string(sender->server()->port())},
                    {"playerId", "ondrel-cast-7"},
                    {"playerName", "Test Mac (Ondrel)"},
                    {"syncDelay", 0},
                    {"codecs", {"pcm"}},
                    {"requestId", 2}}));
    loop.advance(1.0);
    loop.advance(1.0);
    EXPECT_EQ(tv->count("config"), 3u);  // every second until the receiver connects

    connect();
    loop.advance(5.0);
    EXPECT_EQ(tv->count("config"), 3u);  // never after it
    EXPECT_EQ(statuses.back(), of(Kind::buffering));
}

TEST_F(CastSyncSenderTest, AConfigTickWithoutARouteSendsNothing) {
    int asked = 0;
    make([&](const std::string&) -> std::optional<std::string> {
        return ++asked >= 3 ? std::optional<std::string>("127.0.0.1") : std::nullopt;
    });
    launch();
    EXPECT_EQ(tv->count("config"), 0u);
    loop.advance(1.0);
    EXPECT_EQ(tv->count("config"), 0u);
    loop.advance(1.0);
    EXPECT_EQ(tv->count("config"), 1u);
}

TEST_F(CastSyncSenderTest, TheLatencyFollowsTheLead) {
    for (const auto& [value, expected] : std::vector<std::pair<const char*, double>>{
             {"250", 780.0}, {"abc", 1030.0}, {" 250", 1030.0}, {"", 1030.0}}) {
        SCOPED_TRACE(value);
        setenv("ONDREL_SENDSPIN_LEAD_MS", value, 1);
        latencies.clear();
        make();
        sender->start();
        pump();
        EXPECT_EQ(latencies, std::vector<double>{expected});
        stop();
    }
}

TEST_F(CastSyncSenderTest, DevicesWithoutTheReceiverFailAsUnavailable) {
    const Status unavailable = Status::failed(CastSyncSender::unavailableReason);
    EXPECT_EQ(unavailable, Status::failed("sync receiver unavailable"));
    struct Case {
        const char* name;
        std::function<void(CastSyncSenderTest&)> run;
        bool stopSent;
    };
    const std::vector<Case> cases = {
        {"launch error",
         [](CastSyncSenderTest& t) {
             t.start();
             t.tv->say("receiver-0", CastChannel::receiverNamespace, {{"type", "LAUNCH_ERROR"}});
             t.pump();
         },
         false},
        {"the device refuses the launch as an invalid request",
         [](CastSyncSenderTest& t) {
             t.start();
             // An answer to another request is not the launch's.
             t.tv->say("receiver-0", CastChannel::receiverNamespace,
                       {{"type", "INVALID_REQUEST"}, {"requestId", 999'999}});
             t.pump();
             EXPECT_EQ(t.statuses.back(), of(Kind::connecting));
             t.tv->say("receiver-0", CastChannel::receiverNamespace,
                       {{"type", "INVALID_REQUEST"},
                        {"requestId", t.tv->last("LAUNCH").payload["requestId"]},
                        {"reason", "INVALID_COMMAND"}});
             t.pump();
         },
         false},
        {"no receiver listed 25 s after the start",
         [](CastSyncSenderTest& t) {
             t.start();
             t.receiverStatus(
                 json::array({{{"appId", "OTHER"}, {"sessionId", "o"}, {"transportId", "p"}}}));
             t.loop.advance(24.9);
             EXPECT_EQ(t.statuses.back(), of(Kind::connecting));
             t.loop.advance(0.2);
         },
         false},
        {"the receiver reports an error",
         [](CastSyncSenderTest& t) {
             t.launch();
             t.report({{"type", "status"}, {"state", "error"}, {"message", "no"}});
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        make();
        c.run(*this);
        EXPECT_EQ(statuses.back(), unavailable);
        EXPECT_EQ(tv->count("STOP"), c.stopSent ? 1u : 0u);
        if (c.stopSent) {
            EXPECT_EQ(tv->last("STOP").payload["sessionId"], "sync-session");
        }
    }
}

TEST_F(CastSyncSenderTest, AReceiverThatNeverConnectsIsUnreachable) {
    make();
    launch();
    loop.advance(11.9);
    EXPECT_EQ(statuses.back(), of(Kind::buffering));
    loop.advance(0.2);
    EXPECT_EQ(statuses.back(), of(Kind::unreachable));
    EXPECT_EQ(tv->count("STOP"), 1u);
}

TEST_F(CastSyncSenderTest, AReceiverThatConnectsButNeverSyncsFails) {
    make();
    launch();
    connect();
    loop.advance(29.9);
    EXPECT_EQ(statuses.back(), of(Kind::buffering));
    loop.advance(0.2);
    EXPECT_EQ(statuses.back(), Status::failed("the TV never synced its clock"));
    EXPECT_EQ(tv->count("STOP"), 1u);
}

TEST_F(CastSyncSenderTest, LosingTheReceiverStartsThePatienceAndEachLossRestartsIt) {
    make();
    launch();
    auto& first = connect();
    first.close();  // a disconnect before any sync still starts the patience
    testkit::keepPumping(0.05, [&] { pump(); });
    const double lost = loop.now();
    loop.advance(10.0);
    auto& second = connect();
    second.send("client/goodbye", {{"reason", "restart"}});  // a second loss at 10 s
    testkit::keepPumping(0.05, [&] { pump(); });
    loop.advance(lost + 15.5 - loop.now());
    EXPECT_EQ(statuses.back(), of(Kind::buffering));  // the first 15 s no longer count
    loop.advance(lost + 25.2 - loop.now());
    EXPECT_EQ(statuses.back(), Status::failed("the TV lost the stream"));
    EXPECT_EQ(tv->count("STOP"), 1u);
}

TEST_F(CastSyncSenderTest, ReportsThatDoNotCountAndReplacedSessions) {
    make();
    launch();
    connect();
    report({{"type", "other"}, {"state", "error"}});  // not a status: ignored
    report({{"type", "status"}, {"state", "paused"}, {"sync", {{"synced", true}}}});  // not playing
    report({{"type", "status"}, {"state", "playing"}, {"sync", {{"synced", "yes"}}}});
    EXPECT_EQ(statuses.back(), of(Kind::buffering));
    // A status without an application list keeps the session; one without ours ends it.
    tv->say("receiver-0", CastChannel::receiverNamespace,
            {{"type", "RECEIVER_STATUS"}, {"status", {{"volume", {{"level", 1}}}}}});
    pump();
    EXPECT_EQ(statuses.back(), of(Kind::buffering));
    receiverStatus(json::array());
    EXPECT_EQ(statuses.back(), of(Kind::replaced));
    EXPECT_EQ(tv->count("STOP"), 0u);
}

TEST_F(CastSyncSenderTest, ClosedTransportOrLostChannel) {
    make();
    launch();
    tv->say("receiver-0", CastChannel::connectionNamespace, {{"type", "CLOSE"}});
    pump();
    EXPECT_EQ(statuses.back(), of(Kind::buffering));  // not our transport
    tv->say("sync-transport", CastChannel::connectionNamespace, {{"type", "CLOSE"}});
    pump();
    EXPECT_EQ(statuses.back(), of(Kind::replaced));

    statuses.clear();
    make();
    launch();
    tv->lose("lost the TV (no answer for 15 s)");
    pump();
    EXPECT_EQ(statuses.back(), Status::failed("lost the TV (no answer for 15 s)"));
    EXPECT_EQ(tv->count("STOP"), 0u);
}

TEST_F(CastSyncSenderTest, OnlyTheDeviceMayConnectBack) {
    make();
    launch();
    WebSocketTestClient stranger(sender->server()->port(), "127.0.0.2");
    EXPECT_FALSE(stranger.upgraded());
    testkit::keepPumping(0.05, [&] { pump(); });
    loop.advance(1.0);
    EXPECT_EQ(tv->count("config"), 2u);  // still waiting for the device itself
}

// The receiver is a web page: its Sendspin client sends the page's origin, which must be the
// one set for the receiver, and no other.
TEST_F(CastSyncSenderTest, TheSetReceiversOriginIsAccepted) {
    for (const char* text : {"https://receiver.example.org", "http://192.0.2.5:8080"})
        EXPECT_TRUE(CastSyncSender::isOrigin(text)) << text;
    for (const char* text : {"receiver.example.org", "https://", "https://a/b", "ftp://a", ""})
        EXPECT_FALSE(CastSyncSender::isOrigin(text)) << text;

    setenv("ONDREL_CAST_SYNC_ORIGIN", "https://receiver.example.org, not-an-origin", 1);
    make();
    unsetenv("ONDREL_CAST_SYNC_ORIGIN");
    launch();
    WebSocketTestClient elsewhere(sender->server()->port(), "127.0.0.1", "https://evil.example");
    EXPECT_FALSE(elsewhere.upgraded());
    WebSocketTestClient receiver(sender->server()->port(), "127.0.0.1",
                                 "https://receiver.example.org");
    EXPECT_TRUE(receiver.upgraded());
    testkit::keepPumping(0.05, [&] { pump(); });
}

TEST_F(CastSyncSenderTest, StopEndsTheSession) {
    make();
    stop();  // never started: nothing
    EXPECT_TRUE(statuses.empty());

    make();
    launch();
    auto& client = connect();
    client.send("client/hello", {{"client_id", "ondrel-cast-7"}, {"name", "Receiver"}});
    ASSERT_TRUE(waitUntil([&] { return client.types().size() >= 2; }, 3, [&] { pump(); }));
    EXPECT_EQ(client.types()[0], "server/hello");
    EXPECT_EQ(client.types()[1], "server/state");
    stop();
    EXPECT_EQ(statuses.back(), of(Kind::stopped));
    EXPECT_EQ(tv->last("STOP").payload["sessionId"], "sync-session");
    ASSERT_TRUE(waitUntil([&] { return client.closedByServer(); }, 3, [&] { pump(); }));
    EXPECT_EQ(client.types().back(), "stream/end");
    sender->start();  // ended for good
    pump();
    EXPECT_EQ(statuses.back(), of(Kind::stopped));
}

}  // namespace
}  // namespace ondrel
