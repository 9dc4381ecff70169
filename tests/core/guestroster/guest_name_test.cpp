#include "core/guestroster/guest_name.h"

#include <gtest/gtest.h>

#include <string>

namespace ondrel {
namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kEAcute = "e\xCC\x81";                       // e + combining acute
const std::string kFlag = "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB1";  // two regional indicators
const std::string kFamily =                                    // woman ZWJ woman ZWJ girl
    "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kThumbsDark = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF";  // thumbs up, dark skin
const std::string kShalom = "\xD7\xA9\xD6\xB8\xD7\x81\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D";
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(GuestName, FromHello) {
    const struct {
        const char* what;
        std::string raw;
        std::string stored;
    } cases[] = {
        {"plain", "Anna", "Anna"},
        {"trimmed", " \t Anna \r\n", "Anna"},
        {"only spaces", "    ", "Guest"},
        {"empty", "", "Guest"},
        {"only controls", "\x01\x02\x7F", "Guest"},
        {"no-break spaces trimmed",
         "\xC2\xA0"
         "Anna\xE3\x80\x80",
         "Anna"},
        {"50 letters cut to 40", repeat("a", 50), repeat("a", 40)},
        {"line break inside becomes a space", "Anna\nBob", "Anna Bob"},
        {"controls dropped",
         "\x07"
         "Be\x1Bll",
         "Bell"},
        {"C1 control dropped",
         "Ab\xC2\x9B"
         "c",
         "Abc"},
        {"override dropped",
         "Eve\xE2\x80\xAE"
         "gnp.exe",
         "Evegnp.exe"},
        {"isolates and marks dropped",
         "\xE2\x81\xA6"
         "A\xE2\x80\x8F"
         "B\xE2\x81\xA9",
         "AB"},
        {"stray byte replaced",
         "A\xFF"
         "B",
         "A" + kFFFD + "B"},
        {"truncated sequence replaced", "A\xE2\x82", "A" + kFFFD + kFFFD},
        {"overlong slash replaced", "\xC0\xAF", kFFFD + kFFFD},
        {"surrogate replaced", "x\xED\xA0\x80", "x" + kFFFD + kFFFD + kFFFD},
        {"pointed Hebrew kept whole", kShalom, kShalom},
        {"accent stays on its letter", repeat("a", 39) + kEAcute + "zz", repeat("a", 39) + kEAcute},
        {"accent not split off", repeat("a", 40) + kEAcute, repeat("a", 40)},
        {"flag kept whole", repeat("a", 39) + kFlag + "z", repeat("a", 39) + kFlag},
        {"joined emoji kept whole", repeat("a", 39) + kFamily + "z", repeat("a", 39) + kFamily},
        {"skin tone kept whole", repeat("a", 39) + kThumbsDark, repeat("a", 39) + kThumbsDark},
        {"40 emoji", repeat(kFlag, 45), repeat(kFlag, 40)},
    };
    for (const auto& c : cases) EXPECT_EQ(GuestName::fromHello(c.raw), c.stored) << c.what;
}

TEST(GuestName, ShownIsNotCut) {
    EXPECT_EQ(GuestName::shown(repeat("b", 60)), repeat("b", 60));
    EXPECT_EQ(GuestName::shown(" \n "), "Guest");
    EXPECT_EQ(GuestName::shown("  Jo\xE2\x80\xAD  "), "Jo");
}

}  // namespace
}  // namespace ondrel
