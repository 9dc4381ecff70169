#include "core/settings/eq_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/settings/eq_preset.h"

namespace ondrel {
namespace {

EQBand bell(double hz, double gainDb, double q = 1) {
    return {EQKind::peak, hz, gainDb, q};
}

TEST(EQKind, RawValuesRoundTripInEngineOrder) {
    const char* raws[] = {"off",     "peak",     "lowShelf", "highShelf",
                          "lowPass", "highPass", "notch",    "bandPass"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(static_cast<int>(allEQKinds()[i]), i);
        EXPECT_STREQ(rawValue(allEQKinds()[i]), raws[i]);
        EXPECT_EQ(eqKindFromRawValue(raws[i]), allEQKinds()[i]);
    }
    EXPECT_FALSE(eqKindFromRawValue("shelf"));
    EXPECT_FALSE(eqKindFromRawValue("Peak"));
    EXPECT_TRUE(usesGain(EQKind::lowShelf));
    EXPECT_FALSE(usesGain(EQKind::notch));
    EXPECT_FALSE(usesQ(EQKind::off));
    EXPECT_STREQ(frequencyLabel(EQKind::highPass), "Corner");
    EXPECT_STREQ(frequencyLabel(EQKind::peak), "Centre");
}

TEST(EQSettings, SizedAlwaysGivesSixBands) {
    const auto& flat = EQSettings::flatBands();
    std::vector<EQBand> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(bell(100.0 * (i + 1), i));
    const auto sized8 = EQSettings::sized(eight);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sized8[i], eight[i]);

    std::vector<EQBand> four(eight.begin(), eight.begin() + 4);
    const auto sized4 = EQSettings::sized(four);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sized4[i], four[i]);
    EXPECT_EQ(sized4[4], flat[4]);
    EXPECT_EQ(sized4[5], flat[5]);

    EXPECT_EQ(EQSettings::sized({}), flat);
}

TEST(EQSettings, IsFlat) {
    struct Row {
        const char* what;
        double preampDb;
        EQBand band;  // put in place of band 2
        bool flat;
    };
    const Row rows[] = {
        {"untouched", 0, bell(220, 0), true},
        {"bell at 0 dB anywhere", 0, bell(12345, 0, 7), true},
        {"off band", 0, {EQKind::off, 500, 9, 3}, true},
        {"bell of -3 dB", 0, bell(220, -3), false},
        {"high pass", 0, {EQKind::highPass, 20, 0, 0.707}, false},
        {"notch", 0, {EQKind::notch, 1000, 0, 1}, false},
        {"preamp", -1, bell(220, 0), false},
    };
    for (const auto& row : rows) {
        auto bands = EQSettings::flatBands();
        bands[1] = row.band;
        EXPECT_EQ(EQSettings(true, row.preampDb, bands).isFlat(), row.flat) << row.what;
    }
    EXPECT_TRUE(EQSettings::flat().isFlat());
}

TEST(EQSettings, ResponseFollowsTheEngineAndIgnoresDisabled) {
    auto bands = EQSettings::flatBands();
    bands[2] = bell(1000, 6);
    EQSettings eq(false, -2, bands);
    for (double hz : {20.0, 1000.0, 19000.0}) EXPECT_EQ(eq.responseDb(hz, 48000), 0);
    eq.enabled = true;
    EXPECT_NEAR(eq.responseDb(1000, 48000), 4.0, 1e-9);
    EXPECT_NEAR(eq.responseDb(1000, 48000), -2 + bands[2].magnitudeDb(1000, 48000), 1e-12);
}

TEST(EQSettings, SuggestedPreamp) {
    auto cutsOnly = EQSettings::flatBands();
    cutsOnly[1] = bell(220, -6);
    cutsOnly[4] = {EQKind::highPass, 60, 0, 0.707};
    EXPECT_EQ(EQSettings(true, 0, cutsOnly).suggestedPreampDb(48000), 0);

    auto lowShelf = EQSettings::flatBands();
    lowShelf[0] = {EQKind::lowShelf, 80, 6, 0.707};
    EXPECT_EQ(EQSettings(true, 0, lowShelf).suggestedPreampDb(48000), -6);

    auto huge = EQSettings::flatBands();
    for (auto& band : huge) band = bell(1000, 24);
    EXPECT_EQ(EQSettings(true, 0, huge).suggestedPreampDb(48000), -24);
}

TEST(EQPreset, SevenPresetsWithTheirSuggestedPreamps) {
    const auto& all = EQPreset::all();
    const char* ids[] = {"flat", "bass", "small", "voice", "bright", "warm", "night"};
    const double preamps[] = {0, -6, -3, -4, -5, -3, -6};
    ASSERT_EQ(all.size(), 7u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, ids[i]);
        EXPECT_TRUE(all[i].settings.enabled) << ids[i];
        EXPECT_EQ(all[i].settings.preampDb, preamps[i]) << ids[i];
    }
    EQSettings flatPreset = all[0].settings;
    EXPECT_TRUE(flatPreset.isFlat());
    flatPreset.enabled = false;
    EXPECT_EQ(flatPreset, EQSettings::flat());
    EXPECT_EQ(all[2].settings.bands[3], bell(2500, 3, 0.9));
}

TEST(EQSettings, WritesTheStoredForm) {
    EXPECT_EQ(dumpCompact(EQSettings::flat().toJson()),
              R"({"enabled":false,"preampDb":0,"bands":[)"
              R"({"kind":"lowShelf","frequency":80,"gainDb":0,"q":0.707},)"
              R"({"kind":"peak","frequency":220,"gainDb":0,"q":1},)"
              R"({"kind":"peak","frequency":650,"gainDb":0,"q":1},)"
              R"({"kind":"peak","frequency":1800,"gainDb":0,"q":1},)"
              R"({"kind":"peak","frequency":5000,"gainDb":0,"q":1},)"
              R"({"kind":"highShelf","frequency":10000,"gainDb":0,"q":0.707}]})");
    for (const auto& preset : EQPreset::all()) {
        EXPECT_EQ(EQSettings::fromJson(preset.settings.toJson()), preset.settings) << preset.id;
    }
    EQSettings bad = EQSettings::flat();
    bad.bands[3].gainDb = std::nan("");
    EXPECT_THROW(bad.toJson(), JsonEncodeError);
}

TEST(EQSettings, ReadsLenientlyKeyByKey) {
    const auto& flat = EQSettings::flatBands();
    const EQBand readDefault{EQKind::off, 1000, 0, 0.707};
    auto withBands = [](std::vector<EQBand> b) { return EQSettings::sized(b); };
    struct Row {
        const char* json;
        bool enabled;
        double preampDb;
        EQSettings::Bands bands;
    };
    const Row rows[] = {
        {R"({"enabled":true})", true, 0, flat},
        {R"({"enabled":"yes","preampDb":-40})", false, -24, flat},
        {R"({"preampDb":"loud","bands":7})", false, 0, flat},
        {R"({"bands":[{"kind":"peak"},3]})", false, 0, flat},  // an element that is no object
        {R"({"bands":[{"kind":"peak","gainDb":40}]})", false, 0,
         withBands({{EQKind::peak, 1000, 24, 0.707}})},
        {R"({"bands":[{"kind":"shelf"}]})", false, 0, withBands({readDefault})},
        {R"({"bands":[{"kind":"notch","frequency":5,"q":50},{"frequency":"x","q":0}]})", false, 0,
         withBands({{EQKind::notch, 20, 0, 18}, {EQKind::off, 1000, 0, 0.1}})},
        {R"({"bands":[{},{},{},{},{},{},{},{}]})", false, 0,
         withBands(std::vector<EQBand>(6, readDefault))},
        {R"({"bands":[{"kind":"lowPass","frequency":30000},{"kind":"peak","gainDb":-3},)"
         R"({},{}]})",
         false, 0,
         withBands({{EQKind::lowPass, 20000, 0, 0.707},
                    {EQKind::peak, 1000, -3, 0.707},
                    readDefault,
                    readDefault,
                    flat[4],
                    flat[5]})},
    };
    for (const auto& row : rows) {
        auto eq = EQSettings::fromJson(Json::parse(row.json));
        ASSERT_TRUE(eq) << row.json;
        EXPECT_EQ(eq->enabled, row.enabled) << row.json;
        EXPECT_EQ(eq->preampDb, row.preampDb) << row.json;
        EXPECT_EQ(eq->bands, row.bands) << row.json;
    }
    EXPECT_FALSE(EQSettings::fromJson(Json::parse("[1,2]")));
}

}  // namespace
}  // namespace ondrel
