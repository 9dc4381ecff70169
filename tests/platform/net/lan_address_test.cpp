#include "platform/net/lan_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ondrel {
namespace {

TEST(LanAddress, TakesTheFirstUsableInterfaceWhateverItsName) {
    const LanInterface lo{"lo", true, true, "127.0.0.1"};
    const LanInterface linkLocal{"enp3s0", true, false, "169.254.10.2"};
    const LanInterface down{"eth0", false, false, "10.0.0.9"};
    const LanInterface ipv6{"wlan0", true, false, std::nullopt};
    const LanInterface wifi{"wlp2s0", true, false, "192.168.1.20"};
    const LanInterface wired{"eth1", true, false, "10.1.2.3"};
    struct Case {
        std::vector<LanInterface> list;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{lo, linkLocal, down, ipv6, wifi, wired}, "192.168.1.20"},
        {{wired, wifi}, "10.1.2.3"},
        {{lo, linkLocal, down, ipv6}, std::nullopt},
        {{LanInterface{"veth0", true, false, "127.0.0.2"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pickLanIPv4(c.list), c.expected);
}

TEST(LanAddress, ReadsTheSystemList) {
    const auto interfaces = systemInterfaces();
    bool sawLoopback = false;
    for (const auto& entry : interfaces) sawLoopback |= entry.loopback && entry.ipv4 == "127.0.0.1";
    EXPECT_TRUE(sawLoopback);
    if (const auto address = interfaceLanIPv4()) {
        EXPECT_NE(*address, "127.0.0.1");
    }
}

}  // namespace
}  // namespace ondrel
