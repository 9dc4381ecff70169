// Real Sendspin players against our server over loopback: a player written on the ws package
// and the stock @sendspin/sendspin-js client core, each run by Node.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/sendspin/sendspin_test_host.h"
#include "support/process.h"
#include "support/required_tool.h"

namespace ondrel {
namespace {

const std::string kNode = ONDREL_NODE_EXECUTABLE;
const std::string kPeers = ONDREL_PEERS_DIR;

bool peersInstalled() {
    namespace fs = std::filesystem;
    return !kNode.empty() && fs::exists(kNode) && fs::exists(kPeers + "/node_modules/ws") &&
           fs::exists(kPeers + "/node_modules/@sendspin/sendspin-js");
}

// Runs a peer script in the peers' folder for at most `seconds`.
testkit::FinishedRun runPeer(std::vector<std::string> arguments, double seconds) {
    SpawnOptions launch;
    launch.executable = kNode;
    launch.arguments = std::move(arguments);
    launch.workingDirectory = kPeers;
    return testkit::runWithin(launch, seconds);
}

class NodePeers : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!peersInstalled()) {
            SKIP_OR_FAIL_WITHOUT(
                "node or the peers' npm packages are missing (run tests/peers/setup)");
        }
    }
};

TEST_F(NodePeers, AWsPlayerGetsTenMillisecondChunksPlayingAheadByTheLead) {
    testkit::SendspinTestHost host(300);
    const auto result =
        runPeer({"sendspin_ws_peer.mjs",
                 "ws://127.0.0.1:" + std::to_string(host.port()) + "/sendspin", "300", "60"},
                30);
    EXPECT_TRUE(result.succeeded()) << result.errorOutput << result.output;
    EXPECT_NE(result.output.find("\"chunks\":60"), std::string::npos) << result.output;
    EXPECT_GE(host.texts(), 2);  // the hello and the goodbye reached the host
    std::printf("ws player: %s", result.output.c_str());
}

TEST_F(NodePeers, TheStockClientJoinsAndDecodes) {
    testkit::SendspinTestHost host(500);
    const auto result = runPeer({"--import", "./register.mjs", "sendspin_core_peer.mjs",
                                 "http://127.0.0.1:" + std::to_string(host.port()), "40"},
                                40);
    EXPECT_TRUE(result.succeeded()) << result.errorOutput << result.output;
    // It decoded the tone (checked by the script) and its clock filter settled on ours.
    EXPECT_NE(result.output.find("\"synced\":true"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace ondrel
