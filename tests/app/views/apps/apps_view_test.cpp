// The Apps tab over a real model whose mixer lists scripted streams of fixture applications:
// its rules as tables (strip width and fit, group symbols, the removal message), the strips'
// tile, solo and fader reaching the streams, the strip menu acting on the group as it is when
// chosen, the state cards, the group bar, and screenshots under <build>/screenshots/apps/.
#include "app/views/apps/apps_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "app/views/apps/app_strip.h"
#include "app/views/apps/apps_layout.h"
#include "app/views/apps/mixer_parts.h"
#include "app/views/kit/desk_fader.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/kit/desk_texts.h"
#include "app/views/rows/context_menu_host.h"
#include "mixer_world.h"
#include "platform/permission/audio_capture_permission.h"

namespace ondrel::testkit {
namespace {

TEST(AppsLayoutTest, StripWidthAndFit) {
    struct Case {
        double room;
        int count;
        bool addSlot;
        double width;
        bool fits;
    };
    const Case cases[] = {
        {0, 3, true, 150, true},      {-5, 3, true, 150, true},    {846, 3, true, 150, true},
        {846, 6, true, 141, false},   {846, 6, false, 141, true},  {846, 9, false, 100, false},
        {846, 0, true, 150, true},    {450, 3, true, 150, false},  {530, 3, true, 150, true},
        {301.9, 3, false, 100, true}, {299, 3, false, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.room << " px, " << c.count << " strips");
        EXPECT_DOUBLE_EQ(AppsLayout::stripWidth(c.room, c.count), c.width);
        EXPECT_EQ(AppsLayout::fits(c.room, c.count, c.addSlot), c.fits);
    }
}

TEST(AppsLayoutTest, GroupSymbols) {
    struct Case {
        MixerGroup group;
        const char* symbol;
    };
    auto custom = [](const char* name) {
        MixerGroup g;
        g.name = name;
        return g;
    };
    const Case cases[] = {
        {MixerGroup::automatic(AutomaticGroup::notifications), "bell"},
        {MixerGroup::automatic(AutomaticGroup::music), "music.note"},
        {MixerGroup::automatic(AutomaticGroup::calls), "phone"},
        {custom("Late calls"), "moon"},
        {custom("Team CHAT"), "phone"},
        {custom("Podcasts"), "music.note"},
        {custom("Alerts"), "bell"},
        {custom("Work"), "tag"},
    };
    for (const Case& c : cases) EXPECT_EQ(AppsView::symbol(c.group), c.symbol) << c.group.name;
}

class AppsWorld : public MixerWorld {
  protected:
    ~AppsWorld() override { view.reset(); }
    AppsView& open() {
        view = std::make_unique<AppsView>(
            *model, Theme::forAppearance(Appearance::dark, true),
            [this](std::optional<std::string> id) { sheetRequests.push_back(id.value_or("new")); });
        view->resize(1000, 520);
        // On the window's own surface, as the main window shows it.
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window,
                         Theme::forAppearance(Appearance::dark, true).palette.shell.color());
        view->setPalette(palette);
        view->setAutoFillBackground(true);
        view->show();
        sync();
        return *view;
    }
    void sync() {
        settle();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<AppsView> view;
    std::vector<std::string> sheetRequests;
};

TEST_F(AppsWorld, RemovalTextForEachCountAndGroupState) {
    AppModel& m = makeMixer({});
    writeApp("org.example.Mail", "Mail");
    writeApp("org.example.Notes", "Notes");
    m.rememberApp("org.example.Mail");
    m.setAppLevel("org.example.Mail", 0.8);
    const auto group = [&](std::set<std::string> members, double level, bool muted) {
        const std::string id = m.createGroup("G", level, members);
        if (muted) m.toggleGroupMute(id);
        return *m.mixer().group(id);
    };
    const std::string mail = "\u2068Mail\u2069 at 80%";
    const std::string chat = "\u2068Chat\u2069 at 100%";
    const std::string notes = "\u2068Notes\u2069 at 100%";
    const std::string player = "\u2068Player\u2069 at 100%";
    const std::string radio = "\u2068Radio\u2069 at 100%";
    struct Case {
        std::set<std::string> members;
        double level;
        bool muted;
        std::string text;
    };
    const Case cases[] = {
        {{}, 0.5, false, "It has no apps, so nothing else changes."},
        {{"org.example.Mail"},
         0.5,
         false,
         "It keeps its own level: " + mail +
             ". Only the group's 50% goes away, so it gets louder."},
        {{"org.example.Mail", "org.example.Notes"},
         0.5,
         false,
         "Each keeps its own level: " + mail + " and " + notes +
             ". Only the group's 50% goes away, so they get louder."},
        {{"org.example.Mail", "org.example.Notes", "org.example.Chat"},
         1.0,
         false,
         "Each keeps its own level: " + chat + ", " + mail + " and " + notes +
             ". The group is at 100%, so nothing gets louder."},
        {{"org.example.Mail", "org.example.Notes", "org.example.Chat", "org.example.Player",
          "org.example.Radio"},
         0.996,
         false,
         "Each keeps its own level: " + chat + ", " + mail + " and " + notes +
             ", and 2 more at their own levels. Only the group's 100% goes away, so they get "
             "louder."},
        {{"org.example.Mail"},
         0.5,
         true,
         "It keeps its own level: " + mail + ". The group's mute goes away, so they play again."},
    };
    (void)player;
    (void)radio;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppsLayout::removalText(m, group(c.members, c.level, c.muted)), c.text);
    }
}

TEST_F(AppsWorld, MixerCountAndGroupLabel) {
    struct Case {
        std::vector<std::string> members;
        std::set<std::string> unavailable;
        const char* line;
    };
    const Case cases[] = {
        {{}, {}, "0 apps"},
        {{"a"}, {}, "1 app"},
        {{"a"}, {"a"}, "0 of 1 members adjustable"},
        {{"a", "b", "c"}, {"b"}, "2 of 3 members adjustable"},
        {{"a", "b"}, {"z"}, "2 apps"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MixerCount(c.members, c.unavailable).line(), c.line) << c.line;
    MixerGroup work;
    work.name = "Work";
    work.level = 0.5;
    EXPECT_EQ(MixerParts::groupAccessibilityLabel(work, MixerCount({"a", "b", "c"}, {})),
              "Work, custom group, 3 apps, 50 percent");
    MixerGroup music = MixerGroup::automatic(AutomaticGroup::music);
    music.level = 0.999;
    EXPECT_EQ(MixerParts::groupAccessibilityLabel(music, MixerCount({"a"}, {})),
              "Music, automatic group, 1 app, 100 percent");
    music.muted = true;
    EXPECT_EQ(MixerParts::groupAccessibilityLabel(music, MixerCount({"a"}, {})),
              "Music, automatic group, 1 app, muted");
}

TEST_F(AppsWorld, TileMutesRightClickSolosAndTheStreamsFollow) {
    const AudioObjectId player = play("org.example.Player"), radio = play("org.example.Radio");
    AppModel& m = makeModel();
    poll();
    AppsView& v = open();
    ASSERT_EQ(v.strips().size(), 2u);
    AppStrip* playerStrip = v.strip("org.example.Player");
    ASSERT_NE(playerStrip, nullptr);
    const QPoint tile = playerStrip->tile()->rect().center();
    QTest::mouseClick(playerStrip->tile(), Qt::LeftButton, {}, tile);
    sync();
    EXPECT_TRUE(m.mixer().isMuted("org.example.Player"));
    poll();
    EXPECT_EQ(volume(player), 0.0f);
    QTest::mouseClick(v.strip("org.example.Player")->tile(), Qt::LeftButton, {}, tile);
    sync();
    ASSERT_FALSE(m.mixer().isMuted("org.example.Player"));

    // Right press on the tile: only this app is heard; the other column is held.
    QTest::mousePress(v.strip("org.example.Player")->tile(), Qt::RightButton, {}, tile);
    QTest::mouseRelease(v.strip("org.example.Player")->tile(), Qt::RightButton, {}, tile);
    sync();
    EXPECT_EQ(m.soloedApp(), "org.example.Player");
    poll();
    EXPECT_EQ(volume(radio), 0.0f);
    EXPECT_EQ(volume(player), 1.0f);
    EXPECT_DOUBLE_EQ(v.strip("org.example.Radio")->column()->shownOpacity(), 0.36);
    EXPECT_NE(
        v.strip("org.example.Radio")->nameLabel()->toolTip().toStdString().find("held by a solo"),
        std::string::npos);
    QTest::mousePress(v.strip("org.example.Player")->tile(), Qt::RightButton, {}, tile);
    sync();
    EXPECT_FALSE(m.soloedApp().has_value());
    poll();
    EXPECT_EQ(volume(radio), 1.0f);
}

TEST_F(AppsWorld, FaderKeysSetTheOwnLevelAndTheReadoutInDecibels) {
    const AudioObjectId radio = play("org.example.Radio");
    AppModel& m = makeModel();
    poll();
    AppsView& v = open();
    AppStrip* strip = v.strip("org.example.Radio");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->readout()->text().toStdString(), "0.0");
    strip->fader()->setFocus();
    // Shift+Down is the large step; the strip shows each new level before the next press.
    for (int i = 0; i < 60 && m.mixer().level("org.example.Radio") > 0.5 + 1e-9; ++i) {
        QTest::keyClick(v.strip("org.example.Radio")->fader(), Qt::Key_Down, Qt::ShiftModifier);
        sync();
    }
    const double level = m.mixer().level("org.example.Radio");
    EXPECT_LT(level, 0.51);
    poll();
    EXPECT_NEAR(volume(radio), level, 1e-6);
    EXPECT_EQ(v.strip("org.example.Radio")->readout()->text(), Desk::db(level));
}

TEST_F(AppsWorld, GroupsMenuActsOnTheMembersAsTheyAreWhenChosen) {
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio"});
    const std::string work = m.createGroup("Work", 1.0, {"org.example.Radio"});
    AppsView& v = open();
    AppStrip* player = v.strip("org.example.Player");
    ASSERT_NE(player, nullptr);
    std::unique_ptr<QMenu> menu(player->makeMenu(nullptr));
    QMenu* groups = menu->actions()[0]->menu();
    ASSERT_NE(groups, nullptr);
    QAction* workItem = nullptr;
    for (QAction* a : groups->actions()) {
        if (a->text() == "Work") workItem = a;
    }
    ASSERT_NE(workItem, nullptr);
    EXPECT_FALSE(workItem->isChecked());
    // Meanwhile (the phone, the palette, another window) Chat joins the group.
    m.setGroupMembers(work, {"org.example.Radio", "org.example.Chat"});
    workItem->trigger();
    EXPECT_EQ(
        MixerSettings::members(*m.mixer().group(work)),
        (std::set<std::string>{"org.example.Radio", "org.example.Chat", "org.example.Player"}));
    // A group gone by then: nothing happens.
    std::unique_ptr<QMenu> again(player->makeMenu(nullptr));
    QAction* stale = nullptr;
    for (QAction* a : again->actions()[0]->menu()->actions()) {
        if (a->text() == "Work") stale = a;
    }
    ASSERT_NE(stale, nullptr);
    EXPECT_TRUE(stale->isChecked());
    m.removeGroup(work);
    const MixerSettings before = m.mixer();
    stale->trigger();
    EXPECT_EQ(m.mixer(), before);
}

TEST_F(AppsWorld, ForgetOnlyForASilentRememberedApp) {
    AppModel& m = makeMixer({"org.example.Player"});
    m.rememberApp("org.example.Chat");
    AppsView& v = open();
    auto titles = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions()) out << a->text();
        return out;
    };
    std::unique_ptr<QMenu> playing(v.strip("org.example.Player")->makeMenu(nullptr));
    EXPECT_EQ(titles(playing.get()), QStringList{"Groups"});
    ASSERT_NE(v.strip("org.example.Chat"), nullptr);
    std::unique_ptr<QMenu> silent(v.strip("org.example.Chat")->makeMenu(nullptr));
    ASSERT_EQ(titles(silent.get()).size(), 3);
    EXPECT_EQ(titles(silent.get())[2].toStdString(), "Forget \u2068Chat\u2069");
    silent->actions()[2]->trigger();
    EXPECT_FALSE(m.mixer().apps.contains("org.example.Chat"));
    // Ctrl+click beside the tile opens the menu; on the tile it solos.
    AppStrip* strip = v.strip("org.example.Player");
    QTest::mousePress(strip->nameLabel(), Qt::LeftButton, Qt::ControlModifier,
                      strip->nameLabel()->rect().center());
    ASSERT_NE(strip->menuHost()->menu(), nullptr);
    EXPECT_EQ(titles(strip->menuHost()->menu()), QStringList{"Groups"});
    strip->menuHost()->menu()->close();
}

TEST_F(AppsWorld, PermissionCardsAndTheirButtons) {
    ScriptedCapturePermission permission;
    ScopedCapturePermission installed(permission);
    permission.current = AudioCapturePermission::Status::unknown;
    permission.grantOnRequest = true;
    AppModel& m = makeMixer({"org.example.Player"});
    m.refreshMixerPermission();
    AppsView& v = open();
    ASSERT_EQ(v.block(), MixerBlock::needsPermission);
    ASSERT_NE(v.noticeButton("Not now"), nullptr);
    QTest::mouseClick(v.noticeButton("Not now"), Qt::LeftButton);
    sync();
    EXPECT_TRUE(v.permissionDeferred());
    ASSERT_NE(v.noticeButton("Allow"), nullptr);
    QTest::mouseClick(v.noticeButton("Allow"), Qt::LeftButton);
    sync();
    EXPECT_FALSE(v.permissionDeferred());
    EXPECT_EQ(permission.requests, 0) << "Allow only brings the card back";
    QDir().mkpath(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps"));
    v.grab().save(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps/apps_permission_dark.png"));
    QTest::mouseClick(v.noticeButton("Continue"), Qt::LeftButton);
    sync();
    EXPECT_EQ(permission.requests, 1);
    sync();
    EXPECT_FALSE(v.block().has_value());
    EXPECT_EQ(v.notice(), nullptr);
}

TEST_F(AppsWorld, GroupBarSelectsAGroupsAppsAndFallsBackWhenItGoes) {
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio"});
    const std::string work = m.createGroup("Work", 0.6, {"org.example.Radio"});
    AppsView& v = open();
    EXPECT_EQ(v.allChip()->accessibleName().toStdString(), "All apps, 2 playing");
    ASSERT_NE(v.groupChip(work), nullptr);
    EXPECT_EQ(v.groupChip(work)->toolTip().toStdString(),
              "Show \u2068Work\u2069's apps · at 60% · right-click for more");
    QTest::mouseClick(v.groupChip(work), Qt::LeftButton);
    sync();
    EXPECT_EQ(v.selection(), work);
    ASSERT_EQ(v.strips().size(), 1u);
    EXPECT_EQ(v.strips()[0]->id(), "org.example.Radio");
    m.removeGroup(work);
    sync();
    EXPECT_FALSE(v.selection().has_value());
    EXPECT_EQ(v.strips().size(), 2u);
    QTest::mouseClick(v.newGroupButton(), Qt::LeftButton);
    EXPECT_EQ(sheetRequests, std::vector<std::string>{"new"});
}

TEST_F(AppsWorld, ScreenshotOfTheDesk) {
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio", "org.example.Chat"});
    m.setAppLevel("org.example.Radio", 0.4);
    m.toggleAppMute("org.example.Chat");
    m.createGroup("Work", 0.5, {"org.example.Player"});
    m.setSoloedApp("org.example.Player");
    AppsView& v = open();
    const QImage image = v.grab().toImage();
    QDir().mkpath(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps"));
    image.save(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps/apps_desk_dark.png"));
    // The soloed tile's ring is in its strip's hue.
    AppStrip* player = v.strip("org.example.Player");
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->tile()->look().soloed);
    const QPoint ring = player->tile()->mapTo(&v, QPoint(24, 7 - 3));
    const QColor c = image.pixelColor(ring);
    const QColor hue = player->tile()->look().hue.color();
    EXPECT_LE(std::abs(c.red() - hue.red()) + std::abs(c.green() - hue.green()) +
                  std::abs(c.blue() - hue.blue()),
              120)
        << c.name().toStdString();
}

}  // namespace
}  // namespace ondrel::testkit
