#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel {
namespace {

TEST(Utf8Text, ReplacesEveryIllFormedSubpart) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC0\xAF", r + r},                  // overlong
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xE2\x82", r},                      // truncated at the end
        {"\xE2\x82x", r + "x"},               // truncated in the middle
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUtf8Lossy(c.in), c.out);
        EXPECT_EQ(isValidUtf8(c.in), c.in == c.out);
        EXPECT_TRUE(isValidUtf8(decodeUtf8Lossy(c.in)));
    }
}

TEST(Utf8Text, TrimsSpaceSeparatorsButNotLineBreaks) {
    EXPECT_EQ(trimSpaces(" \t k \t "), "k");
    EXPECT_EQ(trimSpaces("\xC2\xA0k\xE3\x80\x80"), "k");
    EXPECT_EQ(trimSpaces("\nk\n"), "\nk\n");
    EXPECT_EQ(trimSpaces("   "), "");
    EXPECT_EQ(trimSpaces("\xFF "), "\xFF");
}

}  // namespace
}  // namespace ondrel
