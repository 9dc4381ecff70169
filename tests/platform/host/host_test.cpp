#include "platform/host/host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

namespace ondrel {
namespace {

TEST(Host, PrettyHostnameFromMachineInfo) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"PRETTY_HOSTNAME=\"Lena's Laptop\"\nCHASSIS=laptop\n", "Lena's Laptop"},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME='Studio \"A\"'\n", "Studio \"A\""},
        {"PRETTY_HOSTNAME=Kitchen\\ Mac", "Kitchen Mac"},
        {"PRETTY_HOSTNAME=\"say \\\"hi\\\" \\\\ \\$HOME\"", "say \"hi\" \\ $HOME"},
        {"  PRETTY_HOSTNAME=\"מחשב של דנה\"  \n", "מחשב של דנה"},
        {"# PRETTY_HOSTNAME=\"commented\"\n", std::nullopt},
        {"PRETTY_HOSTNAME=\"\"\n", std::nullopt},
        {"PRETTY_HOSTNAME=   \n", std::nullopt},
        {"ICON_NAME=computer\n", std::nullopt},
        {"PRETTY_HOSTNAME=first\nPRETTY_HOSTNAME=second\n", "second"},
        {"PRETTY_HOSTNAME=\"unterminated", "unterminated"},
        {"PRETTY_HOSTNAMEX=nope", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(prettyHostnameFromMachineInfo(text), expected) << text;
    }
}

TEST(Host, FixedNameForTestsAndTheRealOneOtherwise) {
    fixComputerName("Test Mac");
    EXPECT_EQ(computerName(), "Test Mac");
    fixComputerName(std::nullopt);
    EXPECT_EQ(computerName(), std::nullopt);
    unfixComputerName();
    // This machine has a host name at least; the pretty name, when set, wins over it.
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const auto name = computerName();
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
}

}  // namespace
}  // namespace ondrel
