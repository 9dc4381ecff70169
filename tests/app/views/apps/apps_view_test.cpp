// The Apps tab over a real model whose mixer lists scripted streams of fixture applications:
// its rules as tables (strip width and fit, group symbols, the removal message), the strips'
// tile, solo and fader reaching the streams, the strip menu acting on the group as it is when
// chosen, the state cards, the group bar, and screenshots under <build>/screenshots/apps/.
#include "app/views/apps/apps_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/views/apps/add_app_layer.h"
#include "app/views/apps/app_strip.h"
#include "app/views/apps/apps_layout.h"
#include "app/views/apps/mixer_parts.h"
#include "app/views/apps/strip_motion.h"
#include "app/views/kit/desk_fader.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/kit/desk_texts.h"
#include "app/views/kit/popover_chrome.h"
#include "app/views/rows/context_menu_host.h"
#include "mixer_world.h"
#include "platform/permission/audio_capture_permission.h"
#include "stagekit/face.h"
#include "uikit/motion.h"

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
            [this](const GroupSheetRequest& request) { sheetRequests.push_back(request.id()); });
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
    // Taken out elsewhere meanwhile: the checked item still means "take it out", never "put it
    // back".
    m.setGroupMembers(work, {"org.example.Radio", "org.example.Chat"});
    stale->trigger();
    EXPECT_EQ(MixerSettings::members(*m.mixer().group(work)),
              (std::set<std::string>{"org.example.Radio", "org.example.Chat"}));
    std::unique_ptr<QMenu> last(player->makeMenu(nullptr));
    for (QAction* a : last->actions()[0]->menu()->actions()) {
        if (a->text() == "Work") stale = a;
    }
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
    ASSERT_NE(v.notice(), nullptr);
    EXPECT_EQ(v.notice()->height(), 34) << "a capsule";
    EXPECT_EQ(v.notice()->geometry().bottom() + 1, v.notice()->parentWidget()->height() - 18);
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

// A server that stops answering: the stopped card says all it has to say, with its badge on the
// leading side and the title beside it, and "Try again" brings the mixer back.
TEST_F(AppsWorld, TheStoppedCardReadsInFullWithItsBadgeOnTheLeadingSide) {
    held = true;
    AppModel& m = makeMixer({"org.example.Player"});
    holdSec = 6.5;  // over the limit whatever the watchdog's phase
    m.setAppLevel("org.example.Player", 0.5);
    for (int i = 0; i < 3; ++i) poll();
    ASSERT_TRUE(m.mixerStopped());
    AppsView& v = open();
    ASSERT_EQ(v.block(), MixerBlock::stopped);
    ASSERT_NE(v.notice(), nullptr);
    const QLabel* title = nullptr;
    const QLabel* message = nullptr;
    const QLabel* badge = nullptr;
    for (const QLabel* label : v.notice()->findChildren<QLabel*>()) {
        if (label->text() == "App volumes stopped") title = label;
        if (label->text().startsWith("The sound server")) message = label;
        if (!label->pixmap().isNull()) badge = label;
    }
    ASSERT_TRUE(title && message && badge);
    EXPECT_EQ(message->text().toStdString(),
              "The sound server stopped answering Ondrel's mixer. Every app goes back to its "
              "normal level as soon as the sound server answers again, and Outputs works as "
              "before.");
    EXPECT_EQ(badge->size(), QSize(32, 32));
    EXPECT_LT(badge->geometry().right(), title->geometry().left()) << "the badge leads";
    EXPECT_EQ(badge->geometry().top(), title->geometry().top()) << "both at the top";
    EXPECT_EQ(title->geometry().left(), message->geometry().left());
    EXPECT_DOUBLE_EQ(title->font().pointSizeF(),
                     Face::system(14.5, Face::Weight::medium).pointSizeF());
    EXPECT_GE(message->geometry().bottom(),
              message->geometry().top() + 2 * message->fontMetrics().height() - 2)
        << "the message wraps rather than being cut";
    QDir().mkpath(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps"));
    v.grab().save(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps/apps_stopped_dark.png"));
    ASSERT_NE(v.noticeButton("Try again"), nullptr);
    QTest::mouseClick(v.noticeButton("Try again"), Qt::LeftButton);
    sync();
    EXPECT_FALSE(m.mixerStopped());
}

TEST_F(AppsWorld, NothingPlayingIsAPlainCardWithoutButtons) {
    makeMixer({});
    AppsView& v = open();
    ASSERT_NE(v.notice(), nullptr);
    EXPECT_TRUE(v.notice()->findChildren<QAbstractButton*>().empty());
    for (const QLabel* label : v.notice()->findChildren<QLabel*>()) {
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << label->text().toStdString() << " is cut off";
        }
    }
    QDir().mkpath(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps"));
    v.grab().save(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps/apps_nothing_playing.png"));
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
    // Leaving the tab goes back to all apps.
    const std::string home = m.createGroup("Home", 1, {"org.example.Player"});
    sync();
    QTest::mouseClick(v.groupChip(home), Qt::LeftButton);
    sync();
    ASSERT_EQ(v.selection(), home);
    v.hide();
    v.show();
    sync();
    EXPECT_FALSE(v.selection().has_value());
    EXPECT_EQ(v.strips().size(), 2u);
    QTest::mouseClick(v.newGroupButton(), Qt::LeftButton);
    EXPECT_EQ(sheetRequests, std::vector<std::string>{"new"});
}

TEST_F(AppsWorld, AChosenChipFadesItsColoursInOverASixthOfASecond) {
    AppModel& m = makeMixer({"org.example.Player"});
    const std::string work = m.createGroup("Work", 1.0, {"org.example.Player"});
    AppsView& v = open();
    QAbstractButton* chip = v.groupChip(work);
    ASSERT_NE(chip, nullptr);
    // Inside the capsule, clear of the symbol and the name.
    const QPoint probe = chip->mapTo(&v, QPoint(4, chip->height() / 2));
    auto shade = [&] { return v.grab().toImage().pixelColor(probe).lightness(); };
    const int off = shade();
    qputenv("ONDREL_ANIMATIONS", "on");
    FrameClock::shared().setManual(true, 1000);
    v.select(work);
    sync();
    const int start = shade();
    FrameClock::shared().advance(0.05);
    const int midway = shade();
    FrameClock::shared().advance(0.15);
    const int on = shade();
    FrameClock::shared().setManual(false);
    qputenv("ONDREL_ANIMATIONS", "off");
    EXPECT_EQ(start, off);
    EXPECT_GT(on, off + 3);  // the raised capsule of the chosen chip
    EXPECT_GT(midway, off);
    EXPECT_LT(midway, on);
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

QStringList menuTitles(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator()) out << a->text();
    }
    return out;
}

QAction* menuItem(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions()) {
        if (a->text() == title) return a;
    }
    return nullptr;
}

TEST_F(AppsWorld, ChipKeysSelectRenameAndAskToRemove) {
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio"});
    const std::string work = m.createGroup("Work", 0.5, {"org.example.Radio"});
    AppsView& v = open();
    QAbstractButton* chip = v.groupChip(work);
    ASSERT_NE(chip, nullptr);
    chip->setFocus();
    // Shift+Return and a bare Backspace pass; Return selects; Return again renames.
    QTest::keyClick(chip, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(chip, Qt::Key_Backspace);
    sync();
    EXPECT_FALSE(v.selection().has_value());
    QTest::keyClick(chip, Qt::Key_Return);
    sync();
    EXPECT_EQ(v.selection(), work);
    EXPECT_FALSE(v.renaming().has_value());
    QTest::keyClick(v.groupChip(work), Qt::Key_Return);
    sync();
    ASSERT_EQ(v.renaming(), work);
    ASSERT_NE(v.renameField(), nullptr);
    EXPECT_TRUE(v.renameField()->isVisible());
    EXPECT_FALSE(v.groupChip(work)->isVisible());
    EXPECT_EQ(v.renameField()->text().toStdString(), "Work");
    EXPECT_EQ(v.renameField()->accessibleName().toStdString(), "Name of Work");
    // Escape keeps the name.
    v.renameField()->setText("Play");
    QTest::keyClick(v.renameField(), Qt::Key_Escape);
    sync();
    EXPECT_FALSE(v.renaming().has_value());
    EXPECT_EQ(m.mixer().group(work)->name, "Work");
    EXPECT_TRUE(v.groupChip(work)->isVisible());
    // Return with blanks keeps it too and closes the field; Return with a name renames once.
    v.startRename(work);
    sync();
    v.renameField()->setText("   ");
    QTest::keyClick(v.renameField(), Qt::Key_Return);
    sync();
    EXPECT_EQ(v.renameField(), nullptr);
    EXPECT_EQ(m.mixer().group(work)->name, "Work");
    v.startRename(work);
    sync();
    v.renameField()->setText("Focus");
    QTest::keyClick(v.renameField(), Qt::Key_Return);
    sync();
    EXPECT_EQ(m.mixer().group(work)->name, "Focus");
    EXPECT_EQ(v.selection(), work);

    // Ctrl+Backspace asks to remove a custom group, and says what happens to the levels.
    QTest::keyClick(v.groupChip(work), Qt::Key_Backspace, Qt::ControlModifier);
    sync();
    ASSERT_NE(v.removalAlert(), nullptr);
    EXPECT_EQ(v.removalAlert()->text().toStdString(), "Remove \u2068Focus\u2069?");
    EXPECT_EQ(v.removalAlert()->informativeText().toStdString(),
              AppsLayout::removalText(m, *m.mixer().group(work)));
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* b : v.removalAlert()->buttons()) {
        if (b->text() == "Remove group") remove = b;
    }
    ASSERT_NE(remove, nullptr);
    remove->click();
    sync();
    EXPECT_FALSE(m.mixer().group(work).has_value());
    EXPECT_FALSE(v.selection().has_value());
    EXPECT_FALSE(v.removing().has_value());
    EXPECT_EQ(v.removalAlert(), nullptr);

    // An automatic group: Return on the selected chip renames nothing, Ctrl+Backspace asks
    // nothing.
    QAbstractButton* music = v.groupChip("music");
    ASSERT_NE(music, nullptr);
    music->setFocus();
    QTest::keyClick(music, Qt::Key_Return);
    QTest::keyClick(music, Qt::Key_Return);
    QTest::keyClick(music, Qt::Key_Backspace, Qt::ControlModifier);
    sync();
    EXPECT_EQ(v.selection(), "music");
    EXPECT_FALSE(v.renaming().has_value());
    EXPECT_EQ(v.removalAlert(), nullptr);
}

TEST_F(AppsWorld, ChipMenusForCustomAndAutomaticGroups) {
    AppModel& m = makeMixer({"org.example.Player"});
    const std::string work = m.createGroup("Work", 1.0, {});
    AppsView& v = open();
    std::unique_ptr<QMenu> custom(v.groupMenu(work, nullptr));
    EXPECT_EQ(menuTitles(custom.get()),
              (QStringList{"Mute group", "Edit members…", "Rename", "Remove…"}));
    menuItem(custom.get(), "Mute group")->trigger();
    EXPECT_TRUE(m.mixer().group(work)->muted);
    menuItem(custom.get(), "Edit members…")->trigger();
    EXPECT_EQ(sheetRequests, std::vector<std::string>{work});
    std::unique_ptr<QMenu> muted(v.groupMenu(work, nullptr));
    EXPECT_EQ(menuTitles(muted.get())[0].toStdString(), "Unmute group");
    menuItem(muted.get(), "Remove…")->trigger();
    sync();
    ASSERT_NE(v.removalAlert(), nullptr);
    v.removalAlert()->reject();
    sync();
    EXPECT_FALSE(v.removing().has_value());
    EXPECT_TRUE(m.mixer().group(work).has_value());

    std::unique_ptr<QMenu> automatic(v.groupMenu("music", nullptr));
    EXPECT_EQ(menuTitles(automatic.get()),
              (QStringList{"Mute group", "Edit members…", "Reset to automatic"}));
    EXPECT_FALSE(menuItem(automatic.get(), "Reset to automatic")->isEnabled());
    m.setGroupMembers("music", {"org.example.Player"});
    std::unique_ptr<QMenu> corrected(v.groupMenu("music", nullptr));
    QAction* reset = menuItem(corrected.get(), "Reset to automatic");
    ASSERT_TRUE(reset->isEnabled());
    reset->trigger();
    EXPECT_TRUE(m.mixer().group("music")->added.empty());

    // The chip's own spoken label and hint.
    const std::string chat = m.createGroup("Chatter", 0.5, {});
    m.setGroupMembers(chat, {"org.example.Player", "org.example.Radio", "org.example.Chat"});
    sync();
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(v.groupChip(chat));
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name).toStdString(),
              "Chatter, custom group, 3 apps, 50 percent");
    EXPECT_EQ(spoken->text(QAccessible::Description).toStdString(),
              "Shows its apps. Return again renames it.");
}

TEST_F(AppsWorld, AddSlotOpensTheInstalledAppsAndARowAddsOne) {
    writeApp("org.example.Harp", "Harp");
    AppModel& m = makeMixer({"org.example.Player"});
    const std::string work = m.createGroup("Work", 1.0, {"org.example.Player"});
    AppsView& v = open();
    v.select(work);
    sync();
    ASSERT_NE(v.addSlot(), nullptr);
    ASSERT_TRUE(v.addSlot()->isVisible()) << "before the scan the slot shows";
    QTest::mouseClick(v.addSlot(), Qt::LeftButton);
    EXPECT_TRUE(v.addingApp());
    ASSERT_TRUE(v.addLayer()->isVisible());
    EXPECT_NE(v.addLayer()->looking(), nullptr) << "the scan has not answered yet";
    sync();
    ASSERT_TRUE(v.installedApps().has_value());
    EXPECT_EQ(v.appPool(), (std::vector<std::string>{"org.example.Chat", "org.example.Harp",
                                                     "org.example.Radio"}));
    EXPECT_EQ(v.addLayer()->looking(), nullptr);
    // The list stands 106 px below the tab's top and 154 px in from its trailing edge.
    const QRectF frame =
        v.addLayer()->panel()->frame().translated(v.addLayer()->panel()->geometry().topLeft());
    EXPECT_NEAR(frame.top(), 106, 1);
    EXPECT_NEAR(v.width() - frame.right(), 154, 1);

    // Escape and a click on the backdrop close it.
    QTest::keyClick(v.addLayer(), Qt::Key_Escape);
    sync();
    EXPECT_FALSE(v.addingApp());
    EXPECT_FALSE(v.addLayer()->isVisible());
    QTest::mouseClick(v.addSlot(), Qt::LeftButton);
    sync();
    ASSERT_TRUE(v.addLayer()->isVisible());
    QTest::mouseClick(v.addLayer(), Qt::LeftButton, {}, QPoint(10, 200));
    sync();
    EXPECT_FALSE(v.addLayer()->isVisible());

    // A row remembers its app and shows every app again.
    QTest::mouseClick(v.addSlot(), Qt::LeftButton);
    sync();
    QAbstractButton* harp = v.addLayer()->row("org.example.Harp");
    ASSERT_NE(harp, nullptr);
    EXPECT_EQ(harp->accessibleName().toStdString(), "Add Harp");
    QTest::mouseClick(harp, Qt::LeftButton);
    sync();
    EXPECT_TRUE(m.mixer().apps.contains("org.example.Harp"));
    EXPECT_FALSE(v.selection().has_value());
    EXPECT_FALSE(v.addingApp());
    EXPECT_NE(v.strip("org.example.Harp"), nullptr);
    EXPECT_EQ(v.appPool(), (std::vector<std::string>{"org.example.Chat", "org.example.Radio"}));
}

TEST_F(AppsWorld, AGroupWithNothingToShowOffersItsMembers) {
    AppModel& m = makeMixer({"org.example.Player"});
    const std::string empty = m.createGroup("Quiet", 1.0, {"org.example.Nowhere"});
    AppsView& v = open();
    EXPECT_EQ(v.emptyGroupNote(), nullptr);
    QTest::mouseClick(v.groupChip(empty), Qt::LeftButton);
    sync();
    EXPECT_TRUE(v.strips().empty());
    ASSERT_NE(v.emptyGroupNote(), nullptr);
    QAbstractButton* edit = nullptr;
    for (QAbstractButton* b : v.emptyGroupNote()->findChildren<QAbstractButton*>()) {
        if (b->text() == "Edit members") edit = b;
    }
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(sheetRequests, std::vector<std::string>{empty});
}

TEST_F(AppsWorld, ScreenshotOfTheAddList) {
    writeApp("org.example.Harp", "Harp");
    writeApp("org.example.Lute", "Lute");
    makeMixer({"org.example.Player"});
    AppsView& v = open();
    QTest::mouseClick(v.addSlot(), Qt::LeftButton);
    sync();
    const QImage image = v.grab().toImage();
    QDir().mkpath(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps"));
    image.save(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps/apps_add_list_dark.png"));
    // The list's surface is the theme's menu colour, inside its frame.
    const QRectF frame =
        v.addLayer()->panel()->frame().translated(v.addLayer()->panel()->geometry().topLeft());
    const QColor c = image.pixelColor(frame.topLeft().toPoint() + QPoint(24, 14));
    const QColor menu = Theme::forAppearance(Appearance::dark, true).palette.menu.color();
    EXPECT_LE(std::abs(c.red() - menu.red()) + std::abs(c.green() - menu.green()) +
                  std::abs(c.blue() - menu.blue()),
              24)
        << c.name().toStdString();
}

// The row's motion on the frame clock's manual time, with animations on.
class AppsMotion : public AppsWorld {
  protected:
    void animate(bool reduced) {
        qputenv("ONDREL_ANIMATIONS", "on");
        kitValues().reduceMotion = reduced;
        FrameClock::shared().setManual(true, 1000);
    }
    ~AppsMotion() override {
        FrameClock::shared().setManual(false);
        kitValues().reduceMotion = true;
        qputenv("ONDREL_ANIMATIONS", "off");
    }
    static StripMotion* motion(AppStrip* strip) {
        return strip ? dynamic_cast<StripMotion*>(strip->graphicsEffect()) : nullptr;
    }
    static void advance(double seconds) { FrameClock::shared().advance(seconds); }
};

TEST_F(AppsMotion, StripsComeGoAndSlideToTheirPlacesWithTheRowsSpring) {
    const AudioObjectId chatStream = play("org.example.Chat");
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio"});
    AppsView& v = open();
    ASSERT_EQ(v.strips().size(), 3u);  // Chat, Player, Radio: by name
    const int width = v.strips()[0]->width();
    AppStrip* chat = v.strip("org.example.Chat");
    AppStrip* player = v.strip("org.example.Player");
    EXPECT_EQ(motion(chat), nullptr);  // the first look is as it is
    animate(false);

    // Chat stops: its strip goes out where it stood, the others slide into its place.
    sim.removeProcess(chatStream);
    m.forgetApp("org.example.Chat");
    poll();
    sync();
    ASSERT_EQ(v.strips().size(), 2u);
    ASSERT_EQ(v.leavingStrips().size(), 1u);
    EXPECT_EQ(v.leavingStrips()[0], chat);
    ASSERT_NE(motion(chat), nullptr);
    ASSERT_NE(motion(player), nullptr);
    EXPECT_EQ(player->x(), 0);
    EXPECT_NEAR(motion(player)->slide(), width, 1);
    advance(0.12);
    EXPECT_GT(motion(chat)->opacity(), 0.0);
    EXPECT_LT(motion(chat)->opacity(), 1.0);
    EXPECT_GT(motion(chat)->scale(), StripMotion::enterScale);
    EXPECT_LT(motion(chat)->scale(), 1.0);
    EXPECT_GT(motion(chat)->drop(), 0.0);
    EXPECT_GT(motion(player)->slide(), 0.0);
    EXPECT_LT(motion(player)->slide(), width);
    advance(1.5);
    EXPECT_TRUE(v.leavingStrips().empty());  // gone for good
    EXPECT_EQ(motion(player), nullptr);      // in place, drawn straight again
    EXPECT_EQ(player->x(), 0);
    EXPECT_EQ(v.strip("org.example.Radio")->x(), width);

    // Chat plays again: its new strip comes in from 94 %, 26 px down and clear.
    play("org.example.Chat");
    poll();
    sync();
    AppStrip* back = v.strip("org.example.Chat");
    ASSERT_NE(motion(back), nullptr);
    EXPECT_NEAR(motion(back)->opacity(), 0.0, 0.02);
    EXPECT_NEAR(motion(back)->scale(), StripMotion::enterScale, 0.002);
    EXPECT_NEAR(motion(back)->drop(), StripMotion::enterDrop, 0.5);
    EXPECT_NEAR(motion(player)->slide(), -width, 1);  // from its place back to the second
    advance(1.5);
    EXPECT_EQ(motion(back), nullptr);
    EXPECT_EQ(motion(player), nullptr);
    EXPECT_EQ(back->x(), 0);
    EXPECT_EQ(player->x(), width);
    EXPECT_EQ(back->column()->shownOpacity(), 1.0);
    EXPECT_FALSE(FrameClock::shared().subscribed(&v));  // the clock stops with the motion
}

// Right to left the row reads from the right: when the first app goes, the next strip moves one
// place to the right and slides there from where it stood.
TEST_F(AppsMotion, RightToLeftAStripSlidesRightIntoThePlaceOfOneThatWent) {
    QApplication::setLayoutDirection(Qt::RightToLeft);
    struct Back {
        ~Back() { QApplication::setLayoutDirection(Qt::LeftToRight); }
    } back;
    const AudioObjectId chatStream = play("org.example.Chat");
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio"});
    AppsView& v = open();
    ASSERT_EQ(v.strips().front()->id(), "org.example.Chat");
    AppStrip* player = v.strip("org.example.Player");
    const int width = player->width();
    const int before = player->mapTo(&v, QPoint(0, 0)).x();
    animate(false);
    sim.removeProcess(chatStream);
    m.forgetApp("org.example.Chat");
    poll();
    sync();
    ASSERT_EQ(v.strips().front(), player);
    EXPECT_EQ(player->mapTo(&v, QPoint(0, 0)).x() - before, width);
    ASSERT_NE(motion(player), nullptr);
    EXPECT_NEAR(motion(player)->slide(), -width, 1);  // drawn where it stood
    advance(0.12);
    EXPECT_LT(motion(player)->slide(), 0.0);
    EXPECT_GT(motion(player)->slide(), -width);
    advance(1.5);
    EXPECT_EQ(motion(player), nullptr);
    EXPECT_TRUE(v.leavingStrips().empty());
}

TEST_F(AppsMotion, UnderReducedMotionStripsOnlyFade) {
    AppModel& m = makeMixer({"org.example.Chat", "org.example.Player"});
    AppsView& v = open();
    AppStrip* player = v.strip("org.example.Player");
    animate(true);
    play("org.example.Radio");
    poll();
    sync();
    AppStrip* radio = v.strip("org.example.Radio");
    ASSERT_NE(motion(radio), nullptr);
    EXPECT_EQ(motion(radio)->scale(), 1.0);
    EXPECT_EQ(motion(radio)->drop(), 0.0);
    EXPECT_EQ(motion(player), nullptr);  // nothing slides
    advance(0.12);
    EXPECT_GT(motion(radio)->opacity(), 0.0);
    EXPECT_LT(motion(radio)->opacity(), 1.0);
    advance(1.5);
    EXPECT_EQ(motion(radio), nullptr);
    (void)m;
}

TEST_F(AppsMotion, APressedTileShrinksOnASpringAndComesBack) {
    makeMixer({"org.example.Player"});
    AppsView& v = open();
    animate(false);
    AppTile* tile = v.strip("org.example.Player")->tile();
    const QPoint centre(7 + AppStrip::tileSize / 2, 7 + AppStrip::tileSize / 2);
    QTest::mousePress(tile, Qt::LeftButton, {}, centre);
    EXPECT_EQ(tile->pressScale(), 1.0);
    advance(0.05);
    EXPECT_LT(tile->pressScale(), 1.0);
    EXPECT_GT(tile->pressScale(), 0.92);
    advance(1);
    EXPECT_DOUBLE_EQ(tile->pressScale(), 0.92);
    QTest::mouseRelease(tile, Qt::LeftButton, {}, centre);
    advance(0.1);
    EXPECT_GT(tile->pressScale(), 0.92);
    advance(1);
    EXPECT_DOUBLE_EQ(tile->pressScale(), 1.0);
    EXPECT_FALSE(FrameClock::shared().subscribed(tile));
}

TEST_F(AppsMotion, StripsNarrowWithTheRowsSpringAsAppsArrive) {
    for (int i = 0; i < 3; ++i) {
        const std::string id = "org.example.Extra" + std::to_string(i);
        writeApp(id, "Extra " + std::to_string(i));
        play(id);
    }
    AppModel& m = makeMixer({"org.example.Chat", "org.example.Player"});
    AppsView& v = open();
    const double before = v.stripWidth();
    animate(false);
    play("org.example.Radio");
    poll();
    sync();
    const double after = v.stripWidth();
    ASSERT_LT(after, before);  // six strips share the room
    EXPECT_DOUBLE_EQ(v.shownStripWidth(), before);
    advance(0.1);
    EXPECT_LT(v.shownStripWidth(), before);
    EXPECT_GT(v.shownStripWidth(), after);
    advance(1.5);
    sync();
    EXPECT_DOUBLE_EQ(v.shownStripWidth(), after);
    for (size_t i = 0; i < v.strips().size(); ++i) {
        EXPECT_EQ(v.strips()[i]->width(), int(after));
        EXPECT_EQ(v.strips()[i]->x(), int(i) * int(after));
    }
    (void)m;
}

// An ease-out of `duration` seconds, `elapsed` seconds in.
double easeOut(double elapsed, double duration) {
    const double t = std::min(1.0, elapsed / duration);
    return 1 - (1 - t) * (1 - t);
}

// Each channel within `tolerance` of the wanted colour.
bool near(QColor seen, QColor wanted, int tolerance) {
    return std::abs(seen.red() - wanted.red()) <= tolerance &&
           std::abs(seen.green() - wanted.green()) <= tolerance &&
           std::abs(seen.blue() - wanted.blue()) <= tolerance;
}

// `top` laid at `alpha` over `under`.
QColor blend(QColor under, QColor top, double alpha) {
    auto at = [alpha](int a, int b) { return int(std::lround(a + (b - a) * alpha)); };
    return QColor(at(under.red(), top.red()), at(under.green(), top.green()),
                  at(under.blue(), top.blue()));
}

// Muting and soloing ease the tile's look over 0.2 s, with motion reduced too (they are fades):
// the badge's red disc and the solo ring come in midway and stand at rest, and a tab that is
// hidden midway shows the look at once and takes no more frames.
class LookMotion : public AppsMotion {
  protected:
    void tileEases(bool reduced) {
        makeMixer({"org.example.Player", "org.example.Radio"});
        AppsView& v = open();
        animate(reduced);
        AppTile* tile = v.strip("org.example.Player")->tile();
        const QPoint centre = tile->rect().center();
        // On the badge's red disc, clear of its glyph; on the top of the ring, clear of the tile.
        const QPoint badge(37, 30), ring(24, 4);
        auto at = [&](QPoint p) { return tile->grab().toImage().pixelColor(p); };
        const QColor bare = at(badge), unringed = at(ring);
        const QColor red(255, 105, 97);

        QTest::mouseClick(tile, Qt::LeftButton, {}, centre);
        sync();
        ASSERT_TRUE(tile->look().muted);
        EXPECT_EQ(tile->mutedShown(), 0.0);  // it leaves from the look it had
        EXPECT_TRUE(near(at(badge), bare, 2));
        advance(0.1);
        EXPECT_NEAR(tile->mutedShown(), easeOut(0.1, 0.2), 0.01);
        EXPECT_TRUE(near(at(badge), blend(bare, red, easeOut(0.1, 0.2)), 6))
            << at(badge).name().toStdString();
        advance(0.15);
        EXPECT_EQ(tile->mutedShown(), 1.0);
        EXPECT_TRUE(near(at(badge), red, 3)) << at(badge).name().toStdString();
        EXPECT_FALSE(FrameClock::shared().subscribed(&*tile));

        // Right press: heard alone; the ring comes in as the shadow goes.
        QTest::mousePress(tile, Qt::RightButton, {}, centre);
        QTest::mouseRelease(tile, Qt::RightButton, {}, centre);
        sync();
        ASSERT_TRUE(tile->look().soloed);
        advance(0.1);
        EXPECT_NEAR(tile->soloedShown(), easeOut(0.1, 0.2), 0.01);
        const QColor hue = AppStrip::hue(v.strip("org.example.Player")->index()).color();
        const QColor midway = at(ring);
        advance(0.15);
        EXPECT_EQ(tile->soloedShown(), 1.0);
        const QColor ringed = at(ring);
        EXPECT_TRUE(near(ringed, hue, 24)) << ringed.name().toStdString();
        auto distance = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue());
        };
        EXPECT_LT(distance(midway, hue), distance(unringed, hue) * 0.6);
        EXPECT_GT(distance(midway, hue), distance(ringed, hue) + 20);

        // Unmuted, then the tab hidden midway: at rest at once, no frames.
        QTest::mouseClick(tile, Qt::LeftButton, {}, centre);
        sync();
        advance(0.05);
        ASSERT_GT(tile->mutedShown(), 0.0);
        v.hide();
        EXPECT_EQ(tile->mutedShown(), 0.0);
        EXPECT_FALSE(FrameClock::shared().subscribed(&*tile));
    }

    // The add list grows in from 96 % about its top trailing corner as it fades in, and eases
    // away the same way when closed (0.18 s each), taking no clicks on its way out; where motion
    // is reduced it only fades.
    void addListEases(bool reduced) {
        writeApp("org.example.Harp", "Harp");
        makeMixer({"org.example.Player"});
        AppsView& v = open();
        // The light list over the dark desk shows where the panel stands.
        v.setTheme(Theme::forAppearance(Appearance::light, true));
        sync();
        QTest::mouseClick(v.addSlot(), Qt::LeftButton);  // the scan runs once; the list at rest
        sync();
        QTest::keyClick(v.addLayer(), Qt::Key_Escape);
        sync();
        ASSERT_TRUE(v.addLayer()->isHidden());
        const QImage before = v.grab().toImage();
        animate(reduced);
        AddAppLayer* layer = v.addLayer();

        QTest::mouseClick(v.addSlot(), Qt::LeftButton);
        sync();
        ASSERT_TRUE(v.addingApp());
        ASSERT_NE(layer->row("org.example.Harp"), nullptr);
        EXPECT_EQ(layer->panelOpacity(), 0.0);
        EXPECT_DOUBLE_EQ(layer->panelScale(), reduced ? 1.0 : AddAppLayer::growFrom);
        advance(1.0 / 30);
        const double in = easeOut(1.0 / 30, AddAppLayer::motionSeconds);
        EXPECT_NEAR(layer->panelOpacity(), in, 0.01);
        // The slot takes its engaged look along with the list.
        EXPECT_NEAR(v.addSlot()->engagedShown(), in, 0.01);
        EXPECT_NEAR(layer->panelScale(), reduced ? 1.0 : 0.96 + 0.04 * in, 0.001);
        // Midway the panel has its top trailing corner in place: its trailing side shows the
        // list coming in, its leading side (about 7 px in) still the desk, unless it only fades.
        const QRectF frame = layer->panel()->frame().translated(layer->panel()->pos());
        const QPoint leading(int(frame.left()) + 3, int(frame.center().y()));
        const QPoint trailing(int(frame.right()) - 3, int(frame.center().y()));
        QImage image = v.grab().toImage();
        if (!reduced)
            image.save(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps/apps_add_list_in.png"));
        const int rise =
            image.pixelColor(trailing).lightness() - before.pixelColor(trailing).lightness();
        EXPECT_GT(rise, 30);
        const int leadingRise =
            image.pixelColor(leading).lightness() - before.pixelColor(leading).lightness();
        if (reduced)
            EXPECT_NEAR(leadingRise, rise, 8);
        else
            EXPECT_LT(leadingRise, 8);
        advance(0.2);
        EXPECT_EQ(layer->panelOpacity(), 1.0);
        EXPECT_EQ(layer->panelScale(), 1.0);
        image = v.grab().toImage();
        EXPECT_NEAR(image.pixelColor(leading).lightness(), image.pixelColor(trailing).lightness(),
                    3);

        // Escape: the list eases away and takes no clicks meanwhile, then the layer goes.
        QTest::keyClick(layer, Qt::Key_Escape);
        sync();
        EXPECT_FALSE(v.addingApp());
        EXPECT_TRUE(layer->isVisible());
        EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
        advance(0.09);
        EXPECT_NEAR(layer->panelOpacity(), 1 - easeOut(0.09, 0.18), 0.01);
        EXPECT_NEAR(v.addSlot()->engagedShown(), 1 - easeOut(0.09, 0.18), 0.01);
        EXPECT_NEAR(layer->panelScale(), reduced ? 1.0 : 0.96 + 0.04 * (1 - easeOut(0.09, 0.18)),
                    0.001);
        advance(0.1);
        EXPECT_TRUE(layer->isHidden());
        EXPECT_FALSE(FrameClock::shared().subscribed(&*layer));

        // Opened again and the tab hidden midway: nothing left over when it comes back.
        QTest::mouseClick(v.addSlot(), Qt::LeftButton);
        sync();
        advance(0.05);
        v.hide();
        EXPECT_TRUE(layer->isHidden());
        EXPECT_EQ(v.addSlot()->engagedShown(), v.addingApp() ? 1.0 : 0.0);
        EXPECT_EQ(FrameClock::shared().subscribers(), 0u);
    }
};

TEST_F(LookMotion, TheTileEasesIntoItsMutedAndSoloedLooks) {
    tileEases(false);
}

TEST_F(LookMotion, WithMotionReducedTheTileStillFades) {
    tileEases(true);
}

TEST_F(LookMotion, TheAddListGrowsInFromItsTopTrailingCornerAndEasesAway) {
    addListEases(false);
}

TEST_F(LookMotion, WithMotionReducedTheAddListOnlyFades) {
    addListEases(true);
}

// The lightest pixel of a strip's name in `image`, a grab of `view`.
int brightestName(const QImage& image, QWidget& view, AppStrip* strip) {
    const QRect name(strip->nameLabel()->mapTo(&view, QPoint(0, 0)), strip->nameLabel()->size());
    int most = 0;
    for (int y = name.top(); y <= name.bottom(); ++y) {
        for (int x = name.left(); x <= name.right(); ++x)
            most = std::max(most, image.pixelColor(x, y).lightness());
    }
    return most;
}

// Right to left the row reads from the right: the first strip stands at the desk's right edge,
// the last ones fade toward the left, and when another app comes first the row is brought back
// to it wherever it was scrolled.
TEST_F(AppsWorld, RightToLeftTheRowStartsAtTheRightAndReturnsToItsFirstApp) {
    for (int i = 0; i < 9; ++i) {
        const std::string id = "org.example.Extra" + std::to_string(i);
        writeApp(id, "Extra " + std::to_string(i));
        play(id);
    }
    writeApp("org.example.Accordion", "Accordion");
    QApplication::setLayoutDirection(Qt::RightToLeft);
    struct Back {
        ~Back() { QApplication::setLayoutDirection(Qt::LeftToRight); }
    } back;
    makeMixer({"org.example.Player"});
    AppsView& v = open();
    ASSERT_FALSE(v.rowFits());
    QScrollArea* row = v.stripScroller();
    QScrollBar* along = row->horizontalScrollBar();
    ASSERT_GT(along->maximum(), 0);
    auto rightEdge = [&](AppStrip* s) {
        return s->mapTo(row->viewport(), QPoint(s->width(), 0)).x();
    };
    auto firstAtReadingStart = [&] {
        return rightEdge(v.strips().front()) == row->viewport()->width();
    };
    auto brought = [&] { return !v.readingStartPending(); };
    EXPECT_TRUE(QTest::qWaitFor(brought, 2000));
    EXPECT_TRUE(firstAtReadingStart());
    EXPECT_LT(rightEdge(v.strips()[1]), rightEdge(v.strips()[0]));
    // The fade lies over the left end.
    EXPECT_NEAR(v.rowFade()->alphaAt(0), 0.25, 1e-9);
    EXPECT_EQ(v.rowFade()->alphaAt(row->width() * 0.5), 1.0);
    const QImage image = v.grab().toImage();
    image.save(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps/apps_overfull_rtl_dark.png"));
    auto brightest = [&](AppStrip* strip) { return brightestName(image, v, strip); };
    AppStrip* faded = nullptr;
    for (AppStrip* s : v.strips()) {
        const int centre = s->mapTo(row, QPoint(s->width() / 2, 0)).x();
        if (centre > 0 && centre < row->width() * 0.1) faded = s;
    }
    ASSERT_NE(faded, nullptr);
    EXPECT_GT(brightest(v.strips().front()), 200);
    EXPECT_LT(brightest(faded), brightest(v.strips().front()) * 0.85);

    // Scrolled to the far (left) end, then an app that sorts first starts playing.
    along->setValue(along->maximum());
    sync();
    ASSERT_FALSE(firstAtReadingStart());
    play("org.example.Accordion");
    poll();
    sync();
    ASSERT_EQ(v.strips().front()->id(), "org.example.Accordion");
    // The row goes back after a short pause; a loaded machine may have let the pause pass
    // while the test polled.
    EXPECT_TRUE(v.readingStartPending() || firstAtReadingStart());
    EXPECT_TRUE(QTest::qWaitFor(brought, 2000));
    EXPECT_TRUE(firstAtReadingStart());
}

// With more apps than the desk holds the row scrolls and its last strips fade toward the
// trailing edge; with room for all, it does neither.
TEST_F(AppsWorld, AnOverfullRowScrollsAndFadesItsTrailingEdge) {
    std::vector<AudioObjectId> extras;
    for (int i = 0; i < 9; ++i) {
        const std::string id = "org.example.Extra" + std::to_string(i);
        writeApp(id, "Extra " + std::to_string(i));
        extras.push_back(play(id));
    }
    AppModel& m = makeMixer({"org.example.Player"});
    AppsView& v = open();
    EXPECT_FALSE(v.rowFits());
    QScrollArea* row = v.stripScroller();
    EXPECT_GT(row->horizontalScrollBar()->maximum(), 0);
    SurfaceFade* fade = v.rowFade();
    ASSERT_TRUE(fade->isVisible());
    EXPECT_EQ(fade->alphaAt(row->width() * 0.5), 1.0);
    EXPECT_NEAR(fade->alphaAt(row->width()), 0.25, 1e-9);
    // The names of the strips: as bright at the leading end as in a row that fits, dim in the fade.
    const QImage image = v.grab().toImage();
    image.save(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps/apps_overfull_dark.png"));
    auto brightest = [&](AppStrip* strip) { return brightestName(image, v, strip); };
    AppStrip* first = v.strips().front();
    AppStrip* faded = nullptr;
    for (AppStrip* s : v.strips()) {
        const int centre = s->mapTo(row, QPoint(s->width() / 2, 0)).x();
        if (centre > row->width() * 0.9 && centre < row->width()) faded = s;
    }
    ASSERT_NE(faded, nullptr);
    EXPECT_GT(brightest(first), 200);
    EXPECT_LT(brightest(faded), brightest(first) * 0.85);
    for (AudioObjectId stream : extras) sim.removeProcess(stream);
    poll();
    for (int i = 0; i < 9; ++i) m.forgetApp("org.example.Extra" + std::to_string(i));
    sync();
    ASSERT_EQ(v.strips().size(), 1u);
    EXPECT_TRUE(v.rowFits());
    EXPECT_FALSE(fade->isVisible());
}

// More groups than the bar holds: the chips scroll sideways (wheel, or the focus moving to a
// chip out of view), and the chips fade out over the bar's trailing 22 px, leaving the last chip
// clear once scrolled to the end.
TEST_F(AppsWorld, ChipsScrollWhenTheyOverflowAndFadeAtTheTrailingEdge) {
    AppModel& m = makeMixer({"org.example.Player"});
    std::vector<std::string> groups;
    for (int i = 0; i < 10; ++i)
        groups.push_back(m.createGroup("A rather long group name " + std::to_string(i), 1.0, {}));
    AppsView& v = open();
    QScrollArea* chips = v.chipScroller();
    QScrollBar* along = chips->horizontalScrollBar();
    ASSERT_GT(along->maximum(), 0);
    EXPECT_EQ(along->value(), 0);  // starts at its leading end
    QAbstractButton* lastChip = v.groupChip(groups.back());
    auto inView = [&](QWidget* chip) {
        const QRect r(chip->mapTo(chips->viewport(), QPoint(0, 0)), chip->size());
        return chips->viewport()->rect().contains(r);
    };
    EXPECT_FALSE(inView(lastChip));

    // The wheel scrolls the row along.
    QWheelEvent wheel(QPointF(10, 10), chips->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chips->viewport(), &wheel);
    EXPECT_GT(along->value(), 0);

    // The light capsule of a chosen chip against the bar just above the chip row, at x.
    auto contrast = [&](const QImage& image, int x) {
        const QPoint inside = chips->mapTo(&v, QPoint(x, 3));
        const QPoint bar = inside - QPoint(0, 5);
        return image.pixelColor(inside).lightness() - image.pixelColor(bar).lightness();
    };
    // A chosen chip straddling the trailing edge: faded at the edge, full before the fade.
    v.select(groups[5]);
    sync();
    QAbstractButton* straddling = v.groupChip(groups[5]);
    ASSERT_GT(straddling->width(), 120);
    along->setValue(straddling->x() + straddling->width() / 2 - chips->viewport()->width());
    sync();
    QImage image = v.grab().toImage();
    image.save(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps/apps_chips_overflow_dark.png"));
    const int edge = chips->viewport()->width();
    EXPECT_GT(contrast(image, edge - 40), 8);
    EXPECT_LT(contrast(image, edge - 4), contrast(image, edge - 40) / 2);

    // The focus on the last chip brings it into view, clear of the fade.
    v.select(groups.back());
    sync();
    QApplication::setActiveWindow(&v);
    lastChip->setFocus(Qt::TabFocusReason);
    sync();
    EXPECT_TRUE(inView(lastChip));
    image = v.grab().toImage();
    const int right = lastChip->mapTo(chips->viewport(), QPoint(lastChip->width(), 0)).x();
    EXPECT_LE(right, edge - 18);
    EXPECT_GT(contrast(image, right - 14), 8);
    EXPECT_NEAR(contrast(image, right - 14), contrast(image, edge - 40 - (edge - right)), 2);
}

}  // namespace
}  // namespace ondrel::testkit
