#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/settings/airplay_credential.h"
#include "core/settings/appearance.h"
#include "core/settings/output_settings.h"
#include "core/settings/playback_mode.h"
#include "core/settings/remembered_output.h"
#include "core/settings/visualiser_style.h"

namespace ondrel {
namespace {

std::vector<std::string> memberNames(const Json& object) {
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items()) names.push_back(key);
    return names;
}

// A record with every field set, for the round trips.
OutputSettings fullOutput() {
    OutputSettings s;
    s.deviceUID = "BuiltInSpeakerDevice";
    s.deviceName = "MacBook Pro Speakers";
    s.delayMs = 12.5;
    s.volume = 0.8;
    s.muted = true;
    s.collapsed = true;
    s.order = 3;
    s.hue = 2;
    s.measuredLatencyMs = 41;
    s.latencySource = "tapped";
    s.eq = EQSettings(true, -3, EQSettings::flatBands());
    s.place = RowPlace{Point3{1, 2, 1}, true, std::nullopt, 2.5};
    return s;
}

TEST(OutputSettings, WritesMembersInFieldOrderLeavingAbsentOnesOut) {
    EXPECT_EQ(memberNames(OutputSettings{}.toJson()),
              (std::vector<std::string>{"delayMs", "volume", "muted", "collapsed", "disabled",
                                        "measuredLatencyMs", "latencySource", "eq"}));
    EXPECT_EQ(memberNames(fullOutput().toJson()),
              (std::vector<std::string>{"deviceUID", "deviceName", "delayMs", "volume", "muted",
                                        "collapsed", "disabled", "order", "hue",
                                        "measuredLatencyMs", "latencySource", "eq", "place"}));
    EXPECT_EQ(OutputSettings::fromJson(fullOutput().toJson()), fullOutput());
}

TEST(OutputSettings, ToleratesMissingMembersAndAWrongOneCostsOnlyItself) {
    struct Row {
        const char* json;
        const char* unreadable;  // the member that does not read, or ""
    };
    const Row rows[] = {
        {R"({})", ""},
        {R"({"deviceUID":null,"order":null,"place":null,"volume":0.25})", ""},
        {R"({"latencySource":"guessed"})", ""},  // any text is kept
        {R"({"order":4.0})", ""},
        {R"({"volume":"loud"})", "volume"},
        {R"({"muted":1})", "muted"},
        {R"({"order":2.5})", "order"},
        {R"({"hue":"blue"})", "hue"},
        {R"({"airplayID":42})", "airplayID"},
        {R"({"latencySource":3})", "latencySource"},
        {R"({"eq":"flat"})", "eq"},
        {R"({"place":{"at":{"x":1,"y":2,"z":3}}})", "place"},  // the place lacks "stereo"
    };
    for (const auto& row : rows) {
        // The other members of a full record are kept beside the bad one.
        Json json = Json::parse(row.json);
        if (*row.unreadable) {
            Json full = fullOutput().toJson();
            full[row.unreadable] = json[row.unreadable];
            json = full;
        }
        std::vector<std::string> unreadable;
        const auto read = OutputSettings::fromJson(json, &unreadable);
        ASSERT_TRUE(read) << row.json;
        if (*row.unreadable) {
            EXPECT_EQ(unreadable, std::vector<std::string>{row.unreadable}) << row.json;
            EXPECT_EQ(read->deviceUID, fullOutput().deviceUID) << row.json;
            EXPECT_EQ(read->delayMs, fullOutput().delayMs) << row.json;
        } else {
            EXPECT_TRUE(unreadable.empty()) << row.json;
        }
    }
    EXPECT_FALSE(OutputSettings::fromJson(Json::parse("[]")));
    EXPECT_FALSE(OutputSettings::fromJson(Json::parse(R"("output")")));
    auto empty = OutputSettings::fromJson(Json::parse("{}"));
    EXPECT_EQ(*empty, OutputSettings{});
    EXPECT_EQ(empty->volume, 1);
    EXPECT_EQ(empty->latencySource, "none");
    EXPECT_EQ(empty->eq, EQSettings::flat());
    EXPECT_EQ(
        OutputSettings::fromJson(Json::parse(R"({"latencySource":"guessed"})"))->latencySource,
        "guessed");
}

TEST(RememberedOutput, ToleratesEveryBadMember) {
    const Json stored = Json::parse(
        R"({"delayMs":30,"volume":"loud","muted":true,"eq":"flat","measuredLatencyMs":"x",)"
        R"("latencySource":"heard","place":{"zone":"Kitchen"}})");
    auto read = RememberedOutput::fromJson(stored);
    ASSERT_TRUE(read);
    RememberedOutput expected;
    expected.delayMs = 30;
    expected.muted = true;
    expected.latencySource = "heard";
    EXPECT_EQ(*read, expected);  // volume 1, flat eq, latency 0, no place
    EXPECT_FALSE(RememberedOutput::fromJson(Json::parse("[1]")));
}

TEST(RememberedOutput, RoundTripsAndLeavesAnAbsentPlaceOut) {
    RememberedOutput r;
    EXPECT_EQ(memberNames(r.toJson()),
              (std::vector<std::string>{"delayMs", "volume", "muted", "eq", "measuredLatencyMs",
                                        "latencySource"}));
    r.place = RowPlace{std::nullopt, false, "Garden", std::nullopt};
    r.volume = 0.5;
    EXPECT_EQ(RememberedOutput::fromJson(r.toJson()), r);
    r.delayMs = std::nan("");
    EXPECT_THROW(r.toJson(), JsonEncodeError);
}

TEST(AirPlayCredential, BothMembersAreRequiredText) {
    EXPECT_EQ(AirPlayCredential::fromJson(Json::parse(R"({"dacp":"A1","creds":"xyz"})")),
              (AirPlayCredential{"A1", "xyz"}));
    for (const char* json : {R"({"dacp":"A1"})", R"({"creds":"xyz"})", R"({"dacp":1,"creds":"x"})",
                             R"({"dacp":"A1","creds":null})", R"("A1")"}) {
        EXPECT_FALSE(AirPlayCredential::fromJson(Json::parse(json))) << json;
    }
}

TEST(Choices, RawValuesMatchExactly) {
    EXPECT_FALSE(appearanceFromRawValue("dark"));
    EXPECT_EQ(appearanceFromRawValue("Dark"), Appearance::dark);
    EXPECT_EQ(appearanceFromRawValue("Auto"), Appearance::autoMode);
    EXPECT_FALSE(playbackModeFromRawValue("instant"));
    EXPECT_EQ(playbackModeFromRawValue("Instant"), PlaybackMode::instant);
    const char* styles[] = {"Sheets",      "Spectrum",  "Radial",  "Scope",
                            "Spectrogram", "Particles", "Dolphins"};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_STREQ(rawValue(allVisualiserStyles()[i]), styles[i]);
        EXPECT_EQ(visualiserStyleFromRawValue(styles[i]), allVisualiserStyles()[i]);
    }
    EXPECT_FALSE(visualiserStyleFromRawValue("Waves"));
}

}  // namespace
}  // namespace ondrel
