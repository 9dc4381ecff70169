// The level texts (sum and spoken sentence) over a table of settings, percent rounding, and
// the list orders: numeric collation and the AirPlay pin.

#include "core/mixer/mixer_texts.h"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

const std::string kFSI = "\u2068", kPDI = "\u2069", kLRI = "\u2066", kTimes = " \u00D7 ";

TEST(MixerTexts, LevelSumAndSentence) {
    struct Case {
        const char* what;
        double ownLevel;
        bool ownMuted;
        double groupLevel;  // < 0: the app is in no group
        bool groupMuted;
        std::string arithmetic;
        std::string description;
    };
    const Case cases[] = {
        {"lowered by a group", 0.8, false, 0.5, false,
         "80%" + kTimes + kFSI + "Music" + kPDI + " 50% = 40%",
         "80 percent, plays at 40 percent because of Music"},
        {"muted by a group", 0.8, false, 0.5, true,
         "80%" + kTimes + kFSI + "Music" + kPDI + " muted = 0%", "80 percent, muted by Music"},
        {"muted itself", 0.8, true, 0.5, false, "Muted, returns to 80%", "80 percent, muted"},
        {"its only group at full level", 0.8, false, 1.0, false,
         "80%" + kTimes + kFSI + "Music" + kPDI + " 100% = 80%", "80 percent"},
        {"in no group", 0.5, false, -1, false, "50%", "50 percent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MixerSettings s;
        const std::string app = "org.example.Player";
        s.setLevel(app, c.ownLevel);
        if (c.ownMuted) s.toggleMute(app);
        if (c.groupLevel >= 0) {
            s.createGroup("Music", c.groupLevel, {app});
            if (c.groupMuted) s.toggleGroupMute(s.groups.back().id);
        }
        EXPECT_EQ(MixerTexts::levelArithmetic(s, app, false), c.arithmetic);
        EXPECT_EQ(MixerTexts::levelDescription(s, app), c.description);
        // Right to left wraps only a sum.
        const bool sum = c.groupLevel >= 0 && !c.ownMuted;
        EXPECT_EQ(MixerTexts::levelArithmetic(s, app, true),
                  sum ? kLRI + c.arithmetic + kPDI : c.arithmetic);
    }
}

TEST(MixerTexts, TwoLoweringGroupsAreJoinedAndPercentRoundsHalvesUp) {
    MixerSettings s;
    s.setGroupLevel("music", 0.5);
    s.createGroup("Evening", 0.5, {"spotify"});
    EXPECT_EQ(MixerTexts::levelDescription(s, "spotify"),
              "100 percent, plays at 25 percent because of Music and Evening");
    const std::pair<double, const char*> rows[] = {
        {0.125, "13%"}, {0.005, "1%"}, {1.0, "100%"}, {0.0, "0%"}};
    for (const auto& [level, text] : rows) EXPECT_EQ(MixerTexts::percent(level), text);
}

TEST(MixerTexts, ListOrders) {
    const std::map<std::string, std::string> names = {{"a10", "App 10"}, {"a2", "App 2"},
                                                      {"b", "browser"},  {"z", "Zed"},
                                                      {"twin1", "Same"}, {"twin2", "Same"}};
    auto nameOf = [&](const std::string& id) { return names.at(id); };
    EXPECT_EQ(MixerTexts::byName({"z", "a10", "twin2", "b", "a2", "twin1"}, nameOf, "en"),
              (std::vector<std::string>{"a2", "a10", "b", "twin2", "twin1", "z"}));
    using V = std::vector<std::string>;
    EXPECT_EQ(MixerTexts::pinningAirPlay(V{"a", "b", "airplay", "c"}),
              (V{"airplay", "a", "b", "c"}));
    EXPECT_EQ(MixerTexts::pinningAirPlay(V{"airplay", "a"}), (V{"airplay", "a"}));
    EXPECT_EQ(MixerTexts::pinningAirPlay(V{"a", "b"}), (V{"a", "b"}));
}

}  // namespace
}  // namespace ondrel
