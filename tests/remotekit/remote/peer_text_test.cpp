#include "remotekit/remote/peer_text.h"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

TEST(PeerTextTest, PhoneIDsAreLimitedToASafeSet) {
    for (const char* ok : {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "a", "phone_1.test"}) {
        EXPECT_TRUE(isSafePhoneID(ok)) << ok;
    }
    EXPECT_TRUE(isSafePhoneID(std::string(64, 'x')));
    EXPECT_FALSE(isSafePhoneID(std::string(65, 'x')));
    for (const char* bad : {"", "a|b", "a b", "a\nb", "ä", "a/b", "a:b", "a\tb"})
        EXPECT_FALSE(isSafePhoneID(bad)) << bad;
    EXPECT_FALSE(isSafePhoneID(std::string_view("a\0b", 3)));
}

TEST(PeerTextTest, NamesAreCleanedAndCapped) {
    const struct {
        std::string in;
        std::string out;
    } rows[] = {
        {"Ana’s iPhone", "Ana’s iPhone"},
        {"Line\nbreak\tand\r\ncr", "Linebreakandcr"},
        {"a\u2028b\u2029c\x7f"
         "d\u0085e",
         "abcde"},
        {"Evil\u202Eenohp\u202C name", "Evilenohp name"},
        {"\u2066iso\u2069 \u200Fmark\u200E \u061C", "iso mark "},
        {"bad \xff byte", "bad \uFFFD byte"},
        {"Crème brûlée 🎧", "Crème brûlée 🎧"},
        {std::string(60, 'x'), std::string(40, 'x')},
        {"\n\t", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(cleanPeerName(row.in), row.out) << row.in;
}

TEST(PeerTextTest, CapCountsWhatAPersonSeesAsOneCharacter) {
    // e + combining acute, a flag, a family emoji joined with ZWJ, a thumbs-up with a skin tone.
    const std::string accented = "e\u0301";
    const std::string flag = "\U0001F1EB\U0001F1F7";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string thumbs = "\U0001F44D\U0001F3FD";
    EXPECT_EQ(cleanPeerName(accented + flag + family + thumbs + "z", 4),
              accented + flag + family + thumbs);
    EXPECT_EQ(cleanPeerName(flag + flag + flag, 2), flag + flag);
    EXPECT_EQ(cleanPeerName(std::string(39, 'a') + accented + "b", 40),
              std::string(39, 'a') + accented);
}

}  // namespace
}  // namespace ondrel
