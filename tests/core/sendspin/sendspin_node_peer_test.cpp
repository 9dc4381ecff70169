// Real Sendspin players against our server over loopback: a player written on the ws package
// and the stock @sendspin/sendspin-js client core, each run by Node.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "core/guests/child_process.h"
#include "core/sendspin/sendspin_test_host.h"

namespace ondrel {
namespace {

const std::string kNode = ONDREL_NODE_EXECUTABLE;
const std::string kPeers = ONDREL_PEERS_DIR;

bool peersInstalled() {
    struct stat info {};
    return !kNode.empty() && stat(kNode.c_str(), &info) == 0 &&
           stat((kPeers + "/node_modules/ws").c_str(), &info) == 0 &&
           stat((kPeers + "/node_modules/@sendspin/sendspin-js").c_str(), &info) == 0;
}

class NodePeers : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!peersInstalled())
            GTEST_SKIP() << "node or the peers' npm packages are missing (run tests/peers/setup)";
    }
};

TEST_F(NodePeers, AWsPlayerGetsTenMillisecondChunksPlayingAheadByTheLead) {
    testing::SendspinTestHost host(300);
    const auto result = testing::runChild(
        {kNode, "sendspin_ws_peer.mjs",
         "ws://127.0.0.1:" + std::to_string(host.port()) + "/sendspin", "300", "60"},
        kPeers, 30);
    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_NE(result.out.find("\"chunks\":60"), std::string::npos) << result.out;
    EXPECT_GE(host.texts(), 2);  // the hello and the goodbye reached the host
    std::printf("ws player: %s", result.out.c_str());
}

TEST_F(NodePeers, TheStockClientJoinsAndDecodes) {
    testing::SendspinTestHost host(500);
    const auto result =
        testing::runChild({kNode, "--import", "./register.mjs", "sendspin_core_peer.mjs",
                           "http://127.0.0.1:" + std::to_string(host.port()), "40"},
                          kPeers, 40);
    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    // It decoded the tone (checked by the script) and its clock filter settled on ours.
    EXPECT_NE(result.out.find("\"synced\":true"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace ondrel
