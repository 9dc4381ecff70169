#include "core/mixer/mixer_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace ondrel {
namespace {

std::vector<std::string> ids(const std::vector<MixerGroup>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(g.id);
    return out;
}

MixerGroup custom(const std::string& id, int64_t hue = 0) {
    MixerGroup g;
    g.id = id;
    g.name = "Mine";
    g.hue = hue;
    return g;
}

TEST(MixerSettings, StartsWithTheThreeAutomaticGroups) {
    const MixerSettings settings;
    ASSERT_EQ(ids(settings.groups), (std::vector<std::string>{"notifications", "music", "calls"}));
    const char* names[] = {"Notifications", "Music", "Voice"};
    const int64_t hues[] = {1, 4, 2};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(settings.groups[i].name, names[i]);
        EXPECT_EQ(settings.groups[i].hue, hues[i]);
        EXPECT_EQ(settings.groups[i].level, 1.0);
        EXPECT_FALSE(settings.groups[i].muted);
    }
    EXPECT_TRUE(settings.apps.empty());
}

TEST(MixerSettings, SeedingKeepsStoredAutomaticGroupsAndDropsImpostors) {
    MixerGroup music = MixerGroup::automatic(AutomaticGroup::music);
    music.id = "old-music-id";
    music.name = "Tunes";
    music.level = 0.5;
    music.removed = {"com.spotify.client"};
    MixerGroup secondMusic = MixerGroup::automatic(AutomaticGroup::music);
    secondMusic.level = 0.1;
    const MixerSettings settings(
        {}, {custom("A"), music, secondMusic, custom("A", 3), custom("calls")});
    EXPECT_EQ(ids(settings.groups),
              (std::vector<std::string>{"notifications", "music", "calls", "A"}));
    EXPECT_EQ(settings.groups[1].name, "Music");
    EXPECT_EQ(settings.groups[1].level, 0.5);
    EXPECT_EQ(settings.groups[1].removed, std::set<std::string>{"com.spotify.client"});
    EXPECT_EQ(settings.groups[2], MixerGroup::automatic(AutomaticGroup::calls));
    EXPECT_EQ(settings.groups[3].hue, 0);  // the first "A" stays
}

TEST(MixerSettings, PlayedGain) {
    MixerSettings s;
    EXPECT_EQ(s.played("org.videolan.vlc"), 1.0);
    s.setLevel("com.spotify.client", 0.5);
    s.setGroupLevel("music", 0.5);
    EXPECT_EQ(s.played("com.spotify.client"), 0.25);
    s.toggleGroupMute("music");
    EXPECT_EQ(s.played("com.spotify.client"), 0);
    EXPECT_EQ(s.mutingGroup("com.spotify.client")->id, "music");
    s.toggleGroupMute("music");
    s.toggleMute("com.spotify.client");
    EXPECT_EQ(s.played("com.spotify.client"), 0);
    s.setLevel("com.spotify.client", 0.5);  // setting a level unmutes
    EXPECT_FALSE(s.isMuted("com.spotify.client"));
}

TEST(MixerSettings, MembershipCorrectionsHoldOnlyWhatIsNeeded) {
    MixerSettings s;
    const std::string spotify = "com.spotify.client";
    EXPECT_TRUE(MixerSettings::members(*s.group("music")).count(spotify));
    s.setMember(spotify, "music", false);
    EXPECT_EQ(s.group("music")->removed, std::set<std::string>{spotify});
    EXPECT_FALSE(MixerSettings::members(*s.group("music")).count(spotify));
    s.setMember(spotify, "music", true);
    EXPECT_TRUE(s.group("music")->removed.empty());
    EXPECT_TRUE(s.group("music")->added.empty());

    s.setMember("org.mumble", "calls", true);
    EXPECT_EQ(s.group("calls")->added, std::set<std::string>{"org.mumble"});
    EXPECT_TRUE(s.hasCorrections("calls"));
    s.resetGroup("calls");
    EXPECT_FALSE(s.hasCorrections("calls"));

    const std::string id = s.createGroup("Games", 1, {"steam", "minecraft"});
    s.setMembers(id, {});
    EXPECT_TRUE(s.group(id)->added.empty());
    const MixerSettings before = s;
    s.setMembers("no-such-group", {"x"});
    EXPECT_EQ(s, before);
}

TEST(MixerSettings, LevelsAreClamped) {
    struct Row {
        double in, out;
    };
    const Row rows[] = {{1.7, 1.0}, {-2, 0.0}, {std::nan(""), 0.0}, {0.3, 0.3}};
    for (const auto& row : rows) {
        MixerSettings s;
        s.setLevel("app", row.in);
        s.setGroupLevel("music", row.in);
        EXPECT_EQ(s.level("app"), row.out) << row.in;
        EXPECT_EQ(s.group("music")->level, row.out) << row.in;
    }
}

TEST(MixerSettings, GroupsAreCreatedWithTheLeastUsedHue) {
    MixerSettings s;
    const std::string first = s.createGroup("  Games \n", 2, {"steam"});
    const std::string second = s.createGroup("Work", 0.5, {});
    EXPECT_EQ(s.group(first)->hue, 0);
    EXPECT_EQ(s.group(first)->name, "Games");
    EXPECT_EQ(s.group(first)->level, 1.0);
    EXPECT_EQ(s.group(second)->hue, 3);
    EXPECT_EQ(s.groups.back().id, second);
    EXPECT_TRUE(std::regex_match(
        first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << first;
    EXPECT_NE(first, second);

    s.renameGroup(first, "   ");
    s.renameGroup("notifications", "Pings");
    s.removeGroup("music");
    EXPECT_EQ(s.group(first)->name, "Games");
    EXPECT_EQ(s.group("notifications")->name, "Notifications");
    EXPECT_TRUE(s.group("music"));
}

TEST(MixerSettings, AppEntries) {
    MixerSettings s;
    s.toggleMute("new.app");
    EXPECT_EQ(s.apps["new.app"], (AppLevel{1.0, true, std::nullopt}));
    EXPECT_TRUE(s.remember("silent.app", "Silent"));
    EXPECT_FALSE(s.remember("silent.app", "Silent"));
    EXPECT_TRUE(s.remember("silent.app", "Quiet"));
    s.setLevel("silent.app", 0.4);
    EXPECT_EQ(s.apps["silent.app"].name, "Quiet");
    s.forget("silent.app");
    EXPECT_FALSE(s.apps.count("silent.app"));
}

TEST(Browsers, MatchesIdsAndTheirSubBundles) {
    EXPECT_TRUE(Browsers::contains("com.google.Chrome"));
    EXPECT_TRUE(Browsers::contains("com.google.Chrome.helper"));
    EXPECT_FALSE(Browsers::contains("com.google.ChromeHelper"));
    EXPECT_EQ(Browsers::bundleIDs().size(), 15u);
}

TEST(LinuxAppIds, BrowsersAndGroupRulesKnowTheSameAppsByTheirLinuxIds) {
    for (const char* id : {"firefox", "firefox-esr", "org.mozilla.firefox", "chromium",
                           "com.google.Chrome", "app.zen_browser.zen"}) {
        EXPECT_TRUE(Browsers::contains(id)) << id;
    }
    EXPECT_FALSE(Browsers::contains("firefox.helper")) << "Linux ids match exactly";
    EXPECT_FALSE(Browsers::contains("spotify"));
    const auto music = MixerSettings::ruleMembers(AutomaticGroup::music);
    for (const char* id : {"com.spotify.client", "spotify", "com.spotify.Client"}) {
        EXPECT_TRUE(music.count(id)) << id;
    }
    const auto calls = MixerSettings::ruleMembers(AutomaticGroup::calls);
    for (const char* id : {"us.zoom.Zoom", "discord", "com.slack.Slack", "skypeforlinux"}) {
        EXPECT_TRUE(calls.count(id)) << id;
    }
    MixerSettings s;
    s.setGroupLevel("music", 0.5);
    EXPECT_EQ(s.played("com.spotify.Client"), 0.5);
}

TEST(MixerSettings, QueriesFollowGroupOrder) {
    MixerSettings s;
    const std::string a = s.createGroup("A", 0.5, {"x"});
    const std::string b = s.createGroup("B", 1, {"x"});
    const std::string c = s.createGroup("C", 0.3, {"x"});
    s.toggleGroupMute(b);
    s.toggleGroupMute(c);
    EXPECT_EQ(s.mutingGroup("x")->id, b);
    EXPECT_EQ(ids(s.loweringGroups("x")), std::vector<std::string>{a});
}

TEST(MixerSettingsStoredForm, WritesAndReadsBack) {
    MixerSettings s;
    s.setLevel("org.videolan.vlc", 0.5, "VLC");
    s.toggleMute("alerts");
    s.setMember("org.mumble", "calls", true);
    s.setMember("com.apple.Music", "music", false);
    s.createGroup("Games", 0.75, {"b.game", "a.game"});
    const Json doc = s.toJson();
    EXPECT_EQ(dumpCompact(doc["apps"]["org.videolan.vlc"]),
              R"({"level":0.5,"muted":false,"name":"VLC"})");
    EXPECT_EQ(dumpCompact(doc["groups"][3]["added"]), R"(["a.game","b.game"])");
    EXPECT_EQ(doc["groups"][3]["kind"], "custom");
    EXPECT_EQ(MixerSettings::fromJson(doc), s);
}

TEST(MixerSettingsStoredForm, DamagedEntriesCostOnlyThemselves) {
    const Json doc = Json::parse(R"({
      "apps": {
        "a.good": {"level": 0.5, "muted": true, "name": "Good"},
        "b.array": [1, 2],
        "c.loud": {"level": 3},
        "d.negative": {"level": -1},
        "e.text": {"level": "half", "muted": "yes", "name": 4}
      },
      "groups": [
        {"id": "G1", "name": "First", "level": 0.4, "added": ["x", "y"]},
        {"id": ""},
        {"name": "no id"},
        7,
        "music",
        {"id": "G2", "kind": "music"},
        {"id": "G3", "kind": "jazz", "added": ["x", 5], "hue": 2.5},
        {"id": "calls", "kind": "calls", "level": 0.2, "hue": 9},
        {"id": "notifications", "kind": "notifications"}
      ]
    })");
    const auto read = MixerSettings::fromJson(doc);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->apps.size(), 4u);
    EXPECT_EQ(read->apps.at("a.good"), (AppLevel{0.5, true, "Good"}));
    EXPECT_EQ(read->apps.at("c.loud").level, 1.0);
    EXPECT_EQ(read->apps.at("d.negative").level, 0.0);
    EXPECT_EQ(read->apps.at("e.text"), (AppLevel{1.0, false, std::nullopt}));

    EXPECT_EQ(ids(read->groups),
              (std::vector<std::string>{"notifications", "music", "calls", "G1", "G3"}));
    // The stored music group (id "G2") takes the automatic id and keeps its kind's hue.
    EXPECT_EQ(read->groups[1].hue, 4);
    EXPECT_EQ(read->groups[2].level, 0.2);
    EXPECT_EQ(read->groups[2].hue, 9);
    const MixerGroup& g1 = read->groups[3];
    EXPECT_EQ(g1.name, "First");
    EXPECT_EQ(g1.level, 0.4);
    EXPECT_EQ(g1.added, (std::set<std::string>{"x", "y"}));
    const MixerGroup& g3 = read->groups[4];
    EXPECT_TRUE(g3.isCustom());
    EXPECT_EQ(g3.name, "Group");
    EXPECT_TRUE(g3.added.empty());
    EXPECT_EQ(g3.hue, 0);
}

TEST(MixerSettingsStoredForm, WholeDocumentCases) {
    struct Row {
        const char* json;
        size_t apps;
        size_t groups;
    };
    const Row rows[] = {
        {"{}", 0, 3},
        {R"({"apps":5,"groups":{"id":"x"}})", 0, 3},
        {R"({"groups":[{"id":"only"}]})", 0, 4},
    };
    for (const auto& row : rows) {
        auto read = MixerSettings::fromJson(Json::parse(row.json));
        ASSERT_TRUE(read) << row.json;
        EXPECT_EQ(read->apps.size(), row.apps) << row.json;
        EXPECT_EQ(read->groups.size(), row.groups) << row.json;
    }
    EXPECT_FALSE(MixerSettings::fromJson(Json::parse("[]")));
    auto only = MixerSettings::fromJson(Json::parse(R"({"groups":[{"id":"only"}]})"));
    EXPECT_EQ(only->groups[3].name, "Group");
    EXPECT_EQ(only->groups[3].level, 1.0);
}

}  // namespace
}  // namespace ondrel
