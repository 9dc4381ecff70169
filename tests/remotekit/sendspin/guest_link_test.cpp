#include "remotekit/sendspin/guest_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ondrel {
namespace {

TEST(GuestLink, BuildsEveryLinkFromHostAndPort) {
    const GuestLink link("192.168.1.20", 7766);
    EXPECT_EQ(link.joinURL(), "http://192.168.1.20:7766/join");
    EXPECT_EQ(link.appURL(), "ondrel://guest?host=192.168.1.20&port=7766");
    EXPECT_EQ(link.universalURL(), "https://ondrel.app/guest?host=192.168.1.20&port=7766");
    EXPECT_EQ(link.socketURL("a1b2c3d4"), "ws://192.168.1.20:7766/guest/a1b2c3d4/sendspin");
    EXPECT_EQ(link.statusURL("a1b2c3d4"), "http://192.168.1.20:7766/guest/a1b2c3d4/status");
    EXPECT_EQ(GuestLink("10.0.0.5", 80).joinURL(), "http://10.0.0.5:80/join");
    EXPECT_EQ(GuestLink::closeRemoved, 4001);
    EXPECT_EQ(GuestLink::closeFull, 4002);
}

TEST(GuestLink, ReadsJoinLinks) {
    struct Case {
        const char* text;
        std::optional<GuestLink> expected;
    };
    const std::vector<Case> cases = {
        {"http://10.0.0.5:7766/join", GuestLink("10.0.0.5", 7766)},
        {"http://10.0.0.5/join", GuestLink("10.0.0.5", 80)},
        {"http://10.0.0.5:99999/join", GuestLink("10.0.0.5", 80)},
        {"http://10.0.0.5:0/join", GuestLink("10.0.0.5", 0)},
        {"http://10.0.0.5:7766/join?from=qr", GuestLink("10.0.0.5", 7766)},
        {"http://10.0.0.5:7766/join#top", GuestLink("10.0.0.5", 7766)},
        {"http://mac-mini.local:7766/join", GuestLink("mac-mini.local", 7766)},
        {"https://10.0.0.5:7766/join", std::nullopt},
        {"HTTP://10.0.0.5:7766/join", std::nullopt},
        {"http://10.0.0.5:7766/", std::nullopt},
        {"http://10.0.0.5:7766/joined", std::nullopt},
        {"http://my_mac:7766/join", std::nullopt},
        {"http://[::1]:7766/join", std::nullopt},
        {"http://:7766/join", std::nullopt},
        {"http://10.0.0.5:77a6/join", std::nullopt},
        {"http://10.0.0.5 :7766/join", std::nullopt},
        {"http://caf\xC3\xA9:7766/join", std::nullopt},
        {"http://a%2Fb:7766/join", std::nullopt},
        {"http://10.0.0.5:7766/join%zz", std::nullopt},
        {"not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GuestLink::fromJoinURL(c.text), c.expected) << c.text;
    }
    for (const GuestLink& link :
         {GuestLink("192.168.1.20", 7766), GuestLink("mac-mini.local", 1)}) {
        EXPECT_EQ(GuestLink::fromJoinURL(link.joinURL()), link);
    }
}

TEST(GuestLink, ReadsAppAndWebLinks) {
    struct Case {
        const char* text;
        std::optional<GuestLink> expected;
    };
    const std::vector<Case> cases = {
        {"ondrel://guest?host=10.0.0.5&port=7000", GuestLink("10.0.0.5", 7000)},
        {"ondrel://guest?host=10.0.0.5", GuestLink("10.0.0.5", 7766)},
        {"ondrel://guest?host=10.0.0.5&port=abc", GuestLink("10.0.0.5", 7766)},
        {"ondrel://guest?host=10.0.0.5&port=70000", GuestLink("10.0.0.5", 7766)},
        {"ondrel://guest?host=10.0.0.5&port=", GuestLink("10.0.0.5", 7766)},
        {"ondrel://guest?host=10.0.0.5&port", GuestLink("10.0.0.5", 7766)},
        {"ondrel://guest?host=10.0.0.5&port=0", GuestLink("10.0.0.5", 0)},
        {"ondrel://guest?host=10.0.0.5&port=+8080", GuestLink("10.0.0.5", 8080)},
        {"ondrel://guest?host=10.0.0.5&port=-1", GuestLink("10.0.0.5", 7766)},
        {"ondrel://guest?port=1&host=a&host=b", GuestLink("a", 1)},
        {"ondrel://guest/any/path?host=mac-mini.local", GuestLink("mac-mini.local", 7766)},
        {"ondrel://guest?host=%31%30.0.0.5", GuestLink("10.0.0.5", 7766)},
        {"ondrel://guest?host=", std::nullopt},
        {"ondrel://guest?host", std::nullopt},
        {"ondrel://guest?host=%20", std::nullopt},
        {"ondrel://guest?host=a%FFb", std::nullopt},
        {"ondrel://guest?port=7766", std::nullopt},
        {"ondrel://guest", std::nullopt},
        {"ondrel://guest?", std::nullopt},
        {"ondrel://guests?host=10.0.0.5", std::nullopt},
        {"Ondrel://guest?host=10.0.0.5", std::nullopt},
        {"https://ondrel.app/guest?host=10.0.0.5&port=7766", GuestLink("10.0.0.5", 7766)},
        {"https://ondrel.app/join?host=10.0.0.5", std::nullopt},
        {"https://example.org/guest?host=10.0.0.5", std::nullopt},
        {"http://ondrel.app/guest?host=10.0.0.5", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GuestLink::fromAppURL(c.text), c.expected) << c.text;
    }
    const GuestLink link("192.168.1.20", 7766);
    EXPECT_EQ(GuestLink::fromAppURL(link.appURL()), link);
    EXPECT_EQ(GuestLink::fromAppURL(link.universalURL()), link);
}

TEST(GuestLink, ChecksClientIDs) {
    struct Case {
        std::string id;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"abcdefg", false},
        {"abcdefgh", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", true},
        {"abcd_efgh", false},
        {"abcd.efgh", false},
        {"abcd\xC3\xA9"
         "fgh",
         false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GuestLink::isValidClientID(c.id), c.valid) << c.id;
    }
}

}  // namespace
}  // namespace ondrel
