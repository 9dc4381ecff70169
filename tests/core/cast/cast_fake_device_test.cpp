// Both Cast senders against the fake Cast device (Node, castv2) over real TLS and HTTP on
// loopback, in real time with bounded waits: the whole conversation as a device sees it.
// Long deadlines are tested on virtual time with a scripted device instead.
#include <gtest/gtest.h>

#include <cmath>

#include "core/cast/cast_sender.h"
#include "core/cast/cast_sync_sender.h"
#include "core/cast/node_peer.h"
#include "platform/dispatch/main_loop.h"
#include "support/required_tool.h"
#include "support/test_certificate.h"

namespace ondrel {
namespace {

using testkit::NodePeer;
using testkit::waitUntil;
using json = nlohmann::json;
using Kind = CastSenderStatus::Kind;
using Status = CastSenderStatus;

json deviceConfig(json extra = json::object()) {
    const auto& certificate = testkit::testCertificate();
    extra["key"] = certificate.keyFile;
    extra["cert"] = certificate.certFile;
    return extra;
}

CastDevice deviceAt(uint16_t port) {
    return CastDevice{"fake-1", "Fake", "Node", "127.0.0.1", port, std::nullopt};
}

CastRender tone() {
    double phase = 0;
    return [phase](float* buffer, uint32_t frames) mutable {
        for (uint32_t i = 0; i < frames; ++i) {
            buffer[2 * i] = buffer[2 * i + 1] = static_cast<float>(0.3 * std::sin(phase));
            phase += 2 * M_PI * 440.0 / 44'100.0;
        }
    };
}

// A sender's callbacks as the main thread (this test's thread) receives them.
struct Observed {
    std::vector<Status> statuses;
    std::vector<double> latencies;

    void attach(CastOutputSender& sender) {
        sender.onStatus = [this](const Status& s) { statuses.push_back(s); };
        sender.onLatency = [this](double ms) { latencies.push_back(ms); };
    }
    static void pump() { threadDispatcher().drainMainQueue(); }
    bool waitFor(const Status& status, double seconds) {
        return waitUntil(
            [&] { return std::find(statuses.begin(), statuses.end(), status) != statuses.end(); },
            seconds, pump);
    }
    Status last() const {
        return statuses.empty() ? Status::of(Kind::connecting) : statuses.back();
    }
};

class CastDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testkit::haveNodePeers()) {
            SKIP_OR_FAIL_WITHOUT(
                "node or the peers' npm packages are missing (run tests/peers/setup)");
        }
        threadDispatcher();  // the test's thread is the main thread
    }
};

TEST_F(CastDeviceTest, DefaultReceiverCatchesUpLocksAndReportsItsLag) {
    NodePeer device("fake_cast_device.cjs", deviceConfig({{"prerollSec", 2.6}}));
    auto sender = std::make_shared<CastSender>(deviceAt(device.port()), tone());
    Observed seen;
    seen.attach(*sender);
    sender->start();

    ASSERT_TRUE(device.waitFor(NodePeer::rx("LOAD"), 10, Observed::pump));
    EXPECT_EQ(device.received("LAUNCH").at(0)["payload"]["appId"], "CC1AD845");
    const json load = device.received("LOAD").at(0)["payload"];
    EXPECT_EQ(load["media"]["contentId"],
              "http://127.0.0.1:" + std::to_string(sender->server()->port()) + "/stream.wav");
    EXPECT_EQ(load["media"]["streamType"], "LIVE");
    const auto fetched = device.waitFor(NodePeer::event("fetch"), 10, Observed::pump);
    ASSERT_TRUE(fetched);
    EXPECT_EQ((*fetched)["path"], "/stream.wav");
    EXPECT_EQ((*fetched)["status"], 200);
    EXPECT_EQ((*fetched)["contentType"], "audio/wav");

    // The controller catches up at 2.0, then finer rates, and locks at 1.0.
    ASSERT_TRUE(seen.waitFor(Status::of(Kind::streaming), 40)) << seen.last().text();
    std::vector<double> rates;
    for (const auto& e : device.matching(NodePeer::event("rate"))) rates.push_back(e["rate"]);
    ASSERT_GE(rates.size(), 2u);
    EXPECT_EQ(rates.front(), 2.0);
    EXPECT_EQ(rates.back(), 1.0);
    EXPECT_EQ(seen.statuses.front(), Status::of(Kind::connecting));
    EXPECT_EQ(seen.statuses[1], Status::of(Kind::buffering));

    // Steady at 1.0: the measured lag is published (the prime value was 1000 ms).
    ASSERT_TRUE(waitUntil([&] { return seen.latencies.size() >= 2; }, 20, Observed::pump));
    EXPECT_EQ(seen.latencies.front(), 1000.0);
    EXPECT_GT(seen.latencies.back(), 700.0);
    EXPECT_LT(seen.latencies.back(), 1400.0);
    EXPECT_EQ(seen.last(), Status::of(Kind::streaming));

    sender->stop();
    Observed::pump();
    EXPECT_EQ(seen.last(), Status::of(Kind::stopped));
    ASSERT_TRUE(device.waitFor(NodePeer::rx("STOP"), 5));
    EXPECT_EQ(device.received("STOP").at(0)["payload"]["sessionId"], "session-1");
}

TEST_F(CastDeviceTest, DeviceFailuresBecomeStatuses) {
    struct Case {
        const char* name;
        json config;
        Status status;
        bool stopExpected;
    };
    const std::vector<Case> cases = {
        {"launch error",
         {{"launch", "error"}, {"launchReason", "NOT_FOUND"}},
         Status::failed("the TV would not start its player (NOT_FOUND)"),
         false},
        {"load failed before any fetch",
         {{"load", "LOAD_FAILED"}},
         Status::of(Kind::unreachable),
         true},
        {"load failed after the fetch",
         {{"actions", {{{"on", "fetch"}, {"delay", 0.2}, {"do", "loadFailed"}}}}},
         Status::failed("the TV could not play the stream"),
         true},
        {"stopped from elsewhere",
         {{"prerollSec", 0.2},
          {"actions",
           {{{"on", "playing"}, {"delay", 0.3}, {"do", "idle"}, {"reason", "CANCELLED"}}}}},
         Status::of(Kind::replaced),
         false},
        {"the stream ended",
         {{"prerollSec", 0.2},
          {"actions",
           {{{"on", "playing"}, {"delay", 0.3}, {"do", "idle"}, {"reason", "FINISHED"}}}}},
         Status::failed("the stream ended"),
         true},
        {"the player's transport closed",
         {{"actions", {{{"on", "load"}, {"delay", 0.3}, {"do", "close"}}}}},
         Status::of(Kind::replaced),
         false},
        {"another application took over",
         {{"actions", {{{"on", "fetch"}, {"delay", 0.3}, {"do", "replace"}}}}},
         Status::of(Kind::replaced),
         false},
        {"the device went away",
         {{"actions", {{{"on", "load"}, {"delay", 0.3}, {"do", "disconnect"}}}}},
         Status::failed("the TV closed the connection"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodePeer device("fake_cast_device.cjs", deviceConfig(c.config));
        auto sender = std::make_shared<CastSender>(deviceAt(device.port()), tone());
        Observed seen;
        seen.attach(*sender);
        sender->start();
        ASSERT_TRUE(waitUntil([&] { return seen.statuses.size() >= 2 && seen.last() == c.status; },
                              10, Observed::pump))
            << seen.last().text();
        if (c.stopExpected) {
            EXPECT_TRUE(device.waitFor(NodePeer::rx("STOP"), 3));
            sender->stop();  // already ended: returns at once
        } else {
            // Whatever the sender said reached the device before their connection ended.
            sender->stop();  // already ended: returns at once
            sender.reset();
            EXPECT_TRUE(device.waitFor(NodePeer::event("disconnected"), 5, Observed::pump));
            EXPECT_TRUE(device.received("STOP").empty());
        }
    }
}

TEST_F(CastDeviceTest, ARefusedCatchUpRateFallsBackTo15) {
    NodePeer device("fake_cast_device.cjs",
                    deviceConfig({{"prerollSec", 2.7}, {"refuseRates", {2}}}));
    auto sender = std::make_shared<CastSender>(deviceAt(device.port()), tone());
    Observed seen;
    seen.attach(*sender);
    sender->start();
    ASSERT_TRUE(device.waitFor(NodePeer::event("refused"), 15, Observed::pump));
    const auto rate = device.waitFor(NodePeer::event("rate"), 5, Observed::pump);
    ASSERT_TRUE(rate);
    EXPECT_EQ((*rate)["rate"], 1.5);
    EXPECT_EQ(seen.last(), Status::of(Kind::buffering));
    sender->stop();
}

// ---- the sync receiver ----

CastSyncSender::Options syncOptions() {
    CastSyncSender::Options options;
    options.appID = "ABCD1234";
    return options;
}

TEST_F(CastDeviceTest, SyncReceiverConnectsOverSendspinAndStreamsInTime) {
    NodePeer device("fake_cast_device.cjs",
                    deviceConfig({{"mode", "sync"}, {"syncAppId", "ABCD1234"}}));
    auto sender = std::make_shared<CastSyncSender>(deviceAt(device.port()), tone(), syncOptions());
    Observed seen;
    seen.attach(*sender);
    sender->start();

    ASSERT_TRUE(seen.waitFor(Status::of(Kind::streaming), 20)) << seen.last().text();
    EXPECT_EQ(seen.statuses,
              (std::vector<Status>{Status::of(Kind::connecting), Status::of(Kind::buffering),
                                   Status::of(Kind::streaming)}));
    EXPECT_EQ(seen.latencies, std::vector<double>{1030.0});
    const json config = device.received("config").at(0)["payload"];
    EXPECT_EQ(config["serverUrl"], "ws://127.0.0.1:" + std::to_string(sender->server()->port()));
    EXPECT_EQ(config["playerId"], "ondrel-fake-1");
    const auto connected = device.matching(NodePeer::event("sendspinConnect"));
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0]["url"], config["serverUrl"].get<std::string>() + "/sendspin");
    std::vector<std::string> types;
    for (const auto& e : device.matching(NodePeer::event("sendspinRx"))) types.push_back(e["type"]);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[0], "server/hello");
    EXPECT_EQ(types[1], "server/state");
    EXPECT_EQ(types[2], "stream/start");
    const auto played = device.matching(NodePeer::event("syncReport"));
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.back()["synced"], true);

    sender->stop();
    Observed::pump();
    EXPECT_EQ(seen.last(), Status::of(Kind::stopped));
    EXPECT_TRUE(device.waitFor(NodePeer::rx("STOP"), 5));
    EXPECT_TRUE(device.waitFor(
        [](const json& e) {
            return e.value("event", "") == "sendspinRx" && e.value("type", "") == "stream/end";
        },
        5));
}

TEST_F(CastDeviceTest, ADeviceWithoutTheSyncReceiverSignalsTheFallback) {
    const std::vector<std::pair<const char*, json>> devices = {
        {"error", {{"mode", "sync"}, {"syncAppId", "ABCD1234"}, {"sync", "error"}}},
        {"missing", {{"mode", "sync"}, {"syncAppId", "ABCD1234"}, {"sync", "missing"}}},
        // A device that only has its own receivers: the id is unknown to it.
        {"unknown id", {{"mode", "media"}}},
        {"unknown id, invalid request", {{"mode", "media"}, {"unknownApp", "invalid"}}},
    };
    for (const auto& [name, config] : devices) {
        SCOPED_TRACE(name);
        NodePeer device("fake_cast_device.cjs", deviceConfig(config));
        auto sender =
            std::make_shared<CastSyncSender>(deviceAt(device.port()), tone(), syncOptions());
        Observed seen;
        seen.attach(*sender);
        sender->start();
        // At once: none of the launch deadlines is waited for.
        ASSERT_TRUE(seen.waitFor(Status::failed(CastSyncSender::unavailableReason), 3))
            << seen.last().text();
    }
}

}  // namespace
}  // namespace ondrel
