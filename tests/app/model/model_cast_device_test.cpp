// A Cast row on the fake Cast device (Node, castv2) over real TLS and HTTP on loopback: a
// device that does not know the sync receiver's application refuses its launch, and the row
// plays through the plain receiver at once, as a real TV without the receiver would.

#include <chrono>

#include "app/model/model_fixture.h"
#include "core/cast/node_peer.h"
#include "support/required_tool.h"
#include "support/test_certificate.h"

namespace ondrel::testkit {
namespace {

class ModelCastDeviceTest : public ModelWorld {
  protected:
    void configure(AppModel::Environment& env) override {
        auto route = [](const std::string&) { return std::optional<std::string>("127.0.0.1"); };
        env.cast.sender.localAddress = route;
        env.cast.syncSender.localAddress = route;
        env.cast.syncSender.appID = "ABCD1234";  // an application this device does not have
    }
    void TearDown() override {
        if (model && model->isRunning()) model->startStop();
        keepPumping(0.3, [this] { loop.runUntilIdle(); });
    }
    // Runs the loop with its virtual time following real time, so that the senders' short
    // waits pass as they would.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        auto last = std::chrono::steady_clock::now();
        return waitUntil(done, seconds, [&] {
            const auto now = std::chrono::steady_clock::now();
            loop.advance(std::chrono::duration<double>(now - last).count());
            last = now;
        });
    }
};

TEST_F(ModelCastDeviceTest, ADeviceWithoutTheSyncReceiverPlaysWithinThreeSeconds) {
    if (!haveNodePeers())
        SKIP_OR_FAIL_WITHOUT("node or the peers' npm packages are missing (run tests/peers/setup)");
    for (const char* refusal : {"notFound", "invalid"}) {
        SCOPED_TRACE(refusal);
        const auto& certificate = testCertificate();
        NodePeer device("fake_cast_device.cjs", {{"key", certificate.keyFile},
                                                 {"cert", certificate.certFile},
                                                 {"prerollSec", 0.2},
                                                 {"unknownApp", refusal}});
        const CastDevice tv{"fake-1", "Fake", "Node", "127.0.0.1", device.port(), std::nullopt};
        storeRows({local("speakers")});
        AppModel& m = makeModel();
        m.castBrowser().onChange({tv});
        m.startStop();
        settle();
        ASSERT_TRUE(m.isRunning());

        const auto added = std::chrono::steady_clock::now();
        m.addCastOutput(tv);
        const bool heard =
            runUntil([&] { return device.find(NodePeer::event("audio")).has_value(); }, 10);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - added).count();
        ASSERT_TRUE(heard) << device.otherOutput();
        EXPECT_LT(seconds, 3.0);
        EXPECT_EQ(device.received("LAUNCH").at(0)["payload"]["appId"], "ABCD1234");
        EXPECT_EQ(device.received("LAUNCH").at(1)["payload"]["appId"], "CC1AD845");
        EXPECT_TRUE(m.castSyncUnavailable().contains("fake-1"));
        std::printf("[%s] from adding the row to the first audio: %.2f s\n", refusal, seconds);

        m.startStop();
        keepPumping(0.3, [this] { loop.runUntilIdle(); });
        model.reset();
    }
}

}  // namespace
}  // namespace ondrel::testkit
