#include "platform/text/percent_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel {
namespace {

TEST(PercentEncoding, KeepsLettersMarksAndNumbersOfAnyScriptAndEscapesTheRest) {
    struct Case {
        std::string text, encoded;
    };
    const std::vector<Case> cases = {
        {"/a b.c", "%2Fa%20b%2Ec"},
        {"-_~!*'()", "%2D%5F%7E%21%2A%27%28%29"},  // no ASCII mark is spared
        {"שיר٣é", "שיר٣é"},                        // Hebrew letters, an Arabic-Indic digit
        {"e\xCC\x81", "e\xCC\x81"},                // a combining mark
        {"x²½", "x²½"},                            // other numbers
        {"🎵", "%F0%9F%8E%B5"},
        {"\x7F", "%7F"},
        {"", ""},
        {"bad\xFF", ""},
        {"\xED\xA0\x80", ""},  // a surrogate is not UTF-8
        {"cut\xE2\x82", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percentEncodeAlphanumerics(c.text), c.encoded) << c.text;
}

TEST(PercentEncoding, ClassifiesTheEdgesOfTheTable) {
    struct Case {
        char32_t codePoint;
        bool alphanumeric;
    };
    const std::vector<Case> cases = {
        {U'0', true},    {U'9', true},   {U'/', false},   {U':', false},    {U'A', true},
        {U'z', true},    {U'{', false},  {0xAA, true},    {0xAB, false},    {0x300, true},
        {0x2028, false}, {0x4E00, true}, {0xD800, false}, {0x1F3B5, false}, {0x10FFFF, false},
        {0x20000, true}, {0x0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUnicodeAlphanumeric(c.codePoint), c.alphanumeric)
            << std::hex << static_cast<uint32_t>(c.codePoint);
}

}  // namespace
}  // namespace ondrel
