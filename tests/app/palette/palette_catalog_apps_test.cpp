// The palette's Apps and Groups over a real model whose mixer runs on SimAudio's streams: the
// level texts, the actions with and without the capture permission, group membership toggled
// at run time, forgetting, and each group's actions.

#include <gtest/gtest.h>

#include <fstream>

#include "../model/model_fixture.h"
#include "app/palette/palette_catalog.h"
#include "core/mixer/app_identity.h"
#include "platform/permission/audio_capture_permission.h"

namespace ondrel::testkit {
namespace {

class AppsCatalog : public ModelWorld {
  protected:
    AppsCatalog() {
        writeApp("org.example.Player", "Player");
        writeApp("org.example.Radio", "Radio");
    }
    void configure(AppModel::Environment& env) override {
        env.mixer.identity = std::make_shared<AppIdentity>(std::vector{dir / "applications"},
                                                           std::vector<std::string>{});
        env.mixer.shutdownWaitSec = 0;
    }
    void writeApp(const std::string& id, const std::string& name) {
        std::filesystem::create_directories(dir / "applications");
        std::ofstream(dir / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << id << "\n";
    }
    void play(const std::string& app) {
        AudioProcessInfo info;
        info.pid = static_cast<uint32_t>(4000 + ++streams);
        info.appId = app;
        info.playing = true;
        info.restoreKey = "application-id:" + app;
        info.serverIndex = static_cast<uint32_t>(100 + streams);
        sim.addProcess(info);
    }
    AppModel& start() {
        AppModel& m = makeModel();
        loop.advance(1.0);
        settle();
        return m;
    }
    std::vector<PaletteItem> section(PaletteItem::Section s) {
        std::vector<PaletteItem> out;
        for (PaletteItem& item : PaletteCatalog(*model, routes).items())
            if (item.section == s) out.push_back(std::move(item));
        return out;
    }
    PaletteItem find(PaletteItem::Section s, const std::string& id) {
        for (PaletteItem& item : section(s))
            if (item.id.toStdString() == id) return item;
        ADD_FAILURE() << "no item " << id;
        return {};
    }
    static QStringList ids(const std::vector<PaletteItem>& list) {
        QStringList out;
        for (const PaletteItem& item : list) out << item.id;
        return out;
    }
    static PaletteItem child(const PaletteItem& item, const QString& id) {
        for (const PaletteItem& c : item.children)
            if (c.id == id) return c;
        ADD_FAILURE() << "no action " << id.toStdString();
        return {};
    }

    PaletteRoutes routes{{}, {}, {}, [this](const GroupSheetRequest& r) {
                             groupSheets.push_back({r, model->mainTab()});
                         }};
    std::vector<std::pair<GroupSheetRequest, MixerTab>> groupSheets;
    int streams = 0;
};

TEST_F(AppsCatalog, AppsShowWhetherTheyPlayAndTheirLevel) {
    play("org.example.Player");
    AppModel& m = start();
    m.setAppLevel("org.example.Radio", 0.125);  // remembered, silent
    struct Case {
        double level;
        const char* text;
    };
    for (const Case& c :
         {Case{0.855, "Playing · 86%"}, Case{0.005, "Playing · 1%"}, Case{1.0, "Playing · 100%"}}) {
        m.setAppLevel("org.example.Player", c.level);
        EXPECT_EQ(find(PaletteItem::Section::apps, "app:org.example.Player").subtitle, c.text);
    }
    EXPECT_EQ(find(PaletteItem::Section::apps, "app:org.example.Radio").subtitle,
              "Not playing · 13%");
    m.toggleAppMute("org.example.Radio");
    EXPECT_EQ(find(PaletteItem::Section::apps, "app:org.example.Radio").subtitle,
              "Not playing · Muted");

    const QStringList apps = ids(section(PaletteItem::Section::apps));
    EXPECT_LT(apps.indexOf("app:org.example.Player"), apps.indexOf("app:org.example.Radio"))
        << "playing apps first";
    const PaletteItem player = find(PaletteItem::Section::apps, "app:org.example.Player");
    EXPECT_EQ(player.title, "Player");
    ASSERT_TRUE(std::holds_alternative<PaletteItem::App>(player.icon));
    EXPECT_EQ(std::get<PaletteItem::App>(player.icon).id, "org.example.Player");
}

TEST_F(AppsCatalog, AppActionsAndForgetting) {
    play("org.example.Player");
    AppModel& m = start();
    m.setAppLevel("org.example.Radio", 0.5);
    m.setAppLevel(MixerSource::airplay, 0.5);  // once heard: offered from then on
    QStringList groupRows;
    for (const MixerGroup& g : m.mixer().groups)
        groupRows << QString::fromStdString("group:" + g.id);
    const PaletteItem player = find(PaletteItem::Section::apps, "app:org.example.Player");
    EXPECT_EQ(ids(player.children), (QStringList{"mute", "solo"} + groupRows + QStringList{"show"}))
        << "a playing app is never forgotten";
    const PaletteItem radio = find(PaletteItem::Section::apps, "app:org.example.Radio");
    EXPECT_EQ(ids(radio.children),
              (QStringList{"mute", "solo"} + groupRows + QStringList{"forget", "show"}));
    EXPECT_EQ(child(radio, "forget").title, "Forget \u2068Radio\u2069");
    EXPECT_FALSE(ids(find(PaletteItem::Section::apps, "app:airplay").children).contains("forget"));

    child(player, "mute").run();
    EXPECT_TRUE(m.mixer().isMuted("org.example.Player"));
    EXPECT_EQ(child(find(PaletteItem::Section::apps, "app:org.example.Player"), "mute").title,
              "Unmute");
    child(player, "solo").run();
    EXPECT_EQ(m.soloedApp(), "org.example.Player");
    EXPECT_EQ(child(find(PaletteItem::Section::apps, "app:org.example.Player"), "solo").title,
              "Unmute the others");
    child(find(PaletteItem::Section::apps, "app:org.example.Player"), "solo").run();
    EXPECT_FALSE(m.soloedApp());

    m.setMainTab(MixerTab::outputs);
    child(player, "show").run();
    EXPECT_EQ(m.mainTab(), MixerTab::apps);
    child(radio, "forget").run();
    EXPECT_FALSE(ids(section(PaletteItem::Section::apps)).contains("app:org.example.Radio"));
}

TEST_F(AppsCatalog, GroupRowsToggleTheCurrentMembersAndSkipAGroupThatWent) {
    play("org.example.Player");
    AppModel& m = start();
    const std::string loud = m.createGroup("Loud", 1.0, {"org.example.Player"});
    const QString row = QString::fromStdString("group:" + loud);
    PaletteItem membership = child(find(PaletteItem::Section::apps, "app:org.example.Player"), row);
    EXPECT_TRUE(membership.checked);
    EXPECT_EQ(membership.title, "In group \u2068Loud\u2069");
    membership.run();
    EXPECT_TRUE(MixerSettings::members(*m.mixer().group(loud)).empty());
    membership.run();
    EXPECT_EQ(MixerSettings::members(*m.mixer().group(loud)),
              std::set<std::string>{"org.example.Player"})
        << "the second run puts it back";

    m.removeGroup(loud);
    const MixerSettings before = m.mixer();
    membership.run();
    EXPECT_EQ(m.mixer(), before) << "a group removed since the list was built is left alone";
}

TEST_F(AppsCatalog, WithoutThePermissionAppsOfferOnlyTheRequest) {
    ScriptedCapturePermission permission;
    permission.current = AudioCapturePermission::Status::unknown;
    permission.grantOnRequest = true;
    ScopedCapturePermission installed(permission);
    play("org.example.Player");
    AppModel& m = start();
    const PaletteItem player = find(PaletteItem::Section::apps, "app:org.example.Player");
    EXPECT_EQ(ids(player.children), (QStringList{"allow", "show"}));
    EXPECT_TRUE(ids(section(PaletteItem::Section::commands)).contains("command:allow-mixer"));
    child(player, "allow").run();
    settle();
    EXPECT_EQ(permission.requests, 1);
    EXPECT_EQ(m.mixerPermission(), AudioCapturePermission::Status::granted);
    EXPECT_FALSE(ids(section(PaletteItem::Section::commands)).contains("command:allow-mixer"));
    EXPECT_EQ(ids(find(PaletteItem::Section::apps, "app:org.example.Player").children)[0], "mute");
}

TEST_F(AppsCatalog, GroupsWithTheirCountsAndActions) {
    play("org.example.Player");
    AppModel& m = start();
    const std::string one = m.createGroup("Solo act", 1.0, {"org.example.Player"});
    const std::string none = m.createGroup("Empty", 1.0, {});
    m.toggleGroupMute(none);
    EXPECT_EQ(find(PaletteItem::Section::groups, "group:" + one).subtitle, "1 app");
    EXPECT_EQ(find(PaletteItem::Section::groups, "group:" + none).subtitle, "Muted · 0 apps");

    const PaletteItem custom = find(PaletteItem::Section::groups, "group:" + one);
    EXPECT_EQ(ids(custom.children), (QStringList{"mute", "members", "remove"}));
    EXPECT_TRUE(child(custom, "remove").destructive);
    EXPECT_EQ(std::get<PaletteItem::Symbol>(custom.icon).name, "tag");

    const std::string music = rawValue(AutomaticGroup::music);
    EXPECT_EQ(ids(find(PaletteItem::Section::groups, "group:" + music).children),
              (QStringList{"mute", "members"}))
        << "an automatic group without corrections";
    std::set<std::string> members = MixerSettings::members(*m.mixer().group(music));
    members.insert("org.example.Radio");
    m.setGroupMembers(music, members);
    const PaletteItem corrected = find(PaletteItem::Section::groups, "group:" + music);
    ASSERT_EQ(ids(corrected.children), (QStringList{"mute", "members", "reset"}));
    child(corrected, "reset").run();
    EXPECT_FALSE(m.mixer().hasCorrections(music));

    m.setMainTab(MixerTab::outputs);
    child(custom, "members").run();
    ASSERT_EQ(groupSheets.size(), 1u);
    EXPECT_EQ(groupSheets[0].first.editGroupID, one);
    EXPECT_EQ(groupSheets[0].second, MixerTab::apps) << "the Apps tab first, then the sheet";
    child(custom, "mute").run();
    EXPECT_TRUE(m.mixer().group(one)->muted);
    child(custom, "remove").run();
    EXPECT_FALSE(m.mixer().group(one));
}

}  // namespace
}  // namespace ondrel::testkit
