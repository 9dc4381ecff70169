// The tray panel's Apps tab over a real model whose mixer lists scripted streams: its height,
// the state card and its link, the app rows' mute, solo and level, the group chips, and the
// Apps tab's screenshots.
#include "app/views/menubar/panel_apps.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include "../apps/mixer_world.h"
#include "app/views/kit/volume_track.h"
#include "app/views/menubar/browser_info_button.h"
#include "app/views/menubar/menu_bar_panel.h"
#include "app/views/menubar/panel_app_row.h"
#include "app/views/menubar/panel_parts.h"
#include "panel_world.h"
#include "platform/permission/audio_capture_permission.h"

namespace ondrel::testkit {
namespace {

class PanelAppsView : public PanelWorld<MixerWorld> {
  protected:
    MenuBarPanel& open(const Theme& theme = Theme::forAppearance(Appearance::dark, true)) {
        MenuBarPanel::Actions actions;
        actions.openMain = [this] { ++opened; };
        return PanelWorld::open(theme, "apps", actions);
    }
    PanelApps& apps() { return *panel->apps(); }
    int opened = 0;
};

TEST_F(PanelAppsView, HeightCountsRowsAndGroups) {
    makeMixer({});
    MenuBarPanel& p = open();
    // Nothing plays; the three automatic groups have chips.
    EXPECT_TRUE(apps().emptyLine()->isVisible());
    EXPECT_EQ(p.appsContentHeight(), 54 + 86 + 44);
    EXPECT_EQ(apps().chips().size(), 3u);
    play("org.example.Player");
    play("org.example.Radio");
    play("org.example.Chat");
    poll();
    sync();
    EXPECT_FALSE(apps().emptyLine()->isVisible());
    ASSERT_EQ(apps().rows().size(), 3u);
    EXPECT_EQ(p.appsContentHeight(), 292 - 86 + 86);
    EXPECT_EQ(p.appsArea()->height(), p.appsContentHeight());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(p.tabs()->segment(MixerTab::apps))
                  ->text(QAccessible::Name)
                  .toStdString(),
              "Apps, 3");
    // Sorted by name, with their ramp colours by position.
    EXPECT_EQ(apps().rows()[0]->id(), "org.example.Chat");
    EXPECT_EQ(apps().rows()[2]->id(), "org.example.Radio");
}

TEST_F(PanelAppsView, IconMutesRightClickSolosAndTheTrackSetsTheLevel) {
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio"});
    open();
    MenuBarAppRow* player = row("org.example.Player");
    ASSERT_NE(player, nullptr);
    QTest::mouseClick(player->icon(), Qt::LeftButton);
    sync();
    EXPECT_TRUE(m.mixer().isMuted("org.example.Player"));
    EXPECT_EQ(row("org.example.Player")->readout()->text().toStdString(), "Muted");
    QTest::mouseClick(row("org.example.Player")->icon(), Qt::LeftButton);
    sync();
    ASSERT_FALSE(m.mixer().isMuted("org.example.Player"));

    QTest::mouseClick(row("org.example.Player")->icon(), Qt::RightButton);
    sync();
    EXPECT_EQ(m.soloedApp(), "org.example.Player");
    EXPECT_DOUBLE_EQ(row("org.example.Radio")->opacity(), 0.45);
    EXPECT_TRUE(row("org.example.Player")->icon()->look().soloed);
    EXPECT_EQ(row("org.example.Player")->icon()->soloActionName().toStdString(), "Hear every app");
    QTest::mouseClick(row("org.example.Player")->icon(), Qt::RightButton);
    sync();
    EXPECT_FALSE(m.soloedApp().has_value());

    VolumeTrack* track = row("org.example.Radio")->track();
    QTest::mouseDClick(track, Qt::LeftButton, {}, QPoint(20, track->height() / 2));
    sync();
    EXPECT_DOUBLE_EQ(m.mixer().level("org.example.Radio"), 1.0);
    m.setAppLevel("org.example.Radio", 0.5);
    sync();
    EXPECT_EQ(row("org.example.Radio")->readout()->text().toStdString(), "50%");
}

TEST_F(PanelAppsView, GroupChipMutesItsGroupAndTheRowSaysSo) {
    AppModel& m = makeMixer({"org.example.Player"});
    const std::string work = m.createGroup("Work", 0.5, {"org.example.Player"});
    open();
    PanelGroupChip* chip = nullptr;
    for (PanelGroupChip* c : apps().chips()) {
        if (c->groupID() == work) chip = c;
    }
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->accessibleName().toStdString(), "Work, custom group, 1 app, 50 percent");
    EXPECT_EQ(row("org.example.Player")->note()->text().toStdString(), "Work · plays 50%");
    QTest::mouseClick(chip, Qt::LeftButton);
    sync();
    EXPECT_TRUE(m.mixer().group(work)->muted);
    EXPECT_EQ(row("org.example.Player")->note()->text().toStdString(), "muted by \u2068Work\u2069");
    EXPECT_EQ(row("org.example.Player")->readout()->text().toStdString(), "Muted");
    EXPECT_EQ(row("org.example.Player")->icon()->toolTip().toStdString().rfind("Mute ", 0), 0u);
}

TEST_F(PanelAppsView, StateCardsAndTheirLinks) {
    ScriptedCapturePermission permission;
    ScopedCapturePermission installed(permission);
    permission.current = AudioCapturePermission::Status::denied;
    AppModel& m = makeMixer({"org.example.Player"});
    m.refreshMixerPermission();
    MenuBarPanel& p = open();
    ASSERT_EQ(apps().block(), MixerBlock::denied);
    EXPECT_EQ(p.appsContentHeight(), 156);
    EXPECT_TRUE(apps().card()->isVisible());
    EXPECT_EQ(apps().cardLink()->text().toStdString(), "Open Ondrel");
    QTest::mouseClick(apps().cardLink(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(m.mainWindowRequest(), MainWindowRequest::apps);
    EXPECT_EQ(permission.requests, 0) << "the panel never asks for the permission itself";
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/menubar");
    QDir().mkpath(folder);
    p.grab().save(folder + "/panel_apps_denied_dark.png");
}

TEST_F(PanelAppsView, ABrowsersRowExplainsWhyItsTabsShareOneSlider) {
    writeApp("org.mozilla.firefox", "Firefox");
    makeMixer({"org.mozilla.firefox", "org.example.Player"});
    MenuBarPanel& p = open();
    EXPECT_FALSE(row("org.example.Player")->browserInfo()->isVisible());
    BrowserInfoButton* info = row("org.mozilla.firefox")->browserInfo();
    ASSERT_TRUE(info->isVisible());
    EXPECT_EQ(info->size(), QSize(16, 16));
    EXPECT_EQ(info->toolTip().toStdString(),
              "Why every tab in \u2068Firefox\u2069 shares one slider");
    EXPECT_EQ(info->accessibleName().toStdString(), "About \u2068Firefox\u2069 tabs");
    // It follows the row's note on the name line.
    QLabel* note = row("org.mozilla.firefox")->note();
    EXPECT_LE(info->x() - (note->x() + note->width()), 6 + 1);

    QTest::mouseClick(info, Qt::LeftButton);
    ASSERT_TRUE(info->isOpen());
    QStringList lines;
    for (QLabel* label : info->note()->findChildren<QLabel*>()) lines << label->text();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].toStdString(), "Every tab is \u2068Firefox\u2069");
    EXPECT_EQ(lines[1].toStdString().rfind("Every tab plays through \u2068Firefox\u2069 itself", 0),
              0u);
    EXPECT_NE(lines[2].toStdString().find("with \u2068Firefox\u2069's slider"), std::string::npos);
    EXPECT_EQ(info->note()->width(), 300);
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/menubar");
    QDir().mkpath(folder);
    info->note()->grab().save(folder + "/panel_browser_note_dark.png");
    // Return opens it and never closes it; a click closes it.
    QTest::keyClick(info, Qt::Key_Return);
    EXPECT_TRUE(info->isOpen());
    info->setOpen(false);
    EXPECT_FALSE(info->isOpen());
    info->setFocus();
    QTest::keyClick(info, Qt::Key_Return);
    ASSERT_TRUE(info->isOpen());
    QPointer<QWidget> shown = info->note();
    info->setOpen(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());  // a closed note is gone, not kept hidden
    (void)p;
}

TEST_F(PanelAppsView, ALongNameGivesWayToItsNote) {
    writeApp("org.example.Long", "An Application With A Name Far Too Long For Its Row");
    AppModel& m = makeMixer({"org.example.Long"});
    m.createGroup("Work", 0.5, {"org.example.Long"});
    open();
    MenuBarAppRow* r = row("org.example.Long");
    ASSERT_NE(r, nullptr);
    auto* note = static_cast<ElidedLabel*>(r->note());
    EXPECT_EQ(note->shownText().toStdString(), "Work · plays 50%");  // whole
    const auto* name = static_cast<ElidedLabel*>(r->nameLabel());
    EXPECT_EQ(name->text().toStdString(), "An Application With A Name Far Too Long For Its Row");
    EXPECT_NE(name->shownText().toStdString().find("…"), std::string::npos);
    EXPECT_LE(note->geometry().right(), r->width() - 8);  // all of it inside the row
}

TEST_F(PanelAppsView, ScreenshotsOfTheAppsTab) {
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio", "org.example.Chat"});
    m.setAppLevel("org.example.Radio", 0.4);
    m.toggleAppMute("org.example.Chat");
    m.createGroup("Work", 0.5, {"org.example.Player"});
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/menubar");
    QDir().mkpath(folder);
    for (Appearance appearance : {Appearance::dark, Appearance::light}) {
        const Theme theme = Theme::forAppearance(appearance, true);
        MenuBarPanel& p = open(theme);
        const QImage image = p.grab().toImage();
        image.save(folder + (appearance == Appearance::dark ? "/panel_apps_playing_dark.png"
                                                            : "/panel_apps_playing_light.png"));
        // The muted app's badge is the fault colour at its icon's bottom corner.
        MenuBarAppRow* chat = row("org.example.Chat");
        ASSERT_NE(chat, nullptr);
        const QPoint badge = chat->icon()->mapTo(&p, AppMuteButton::iconRect().topLeft().toPoint() +
                                                         QPoint(18, 24));  // beside its glyph
        const QColor c = image.pixelColor(badge);
        const QColor fault = theme.palette.fault.color();
        EXPECT_LE(std::abs(c.red() - fault.red()) + std::abs(c.green() - fault.green()), 60)
            << c.name().toStdString();
        panel.reset();
    }
}

}  // namespace
}  // namespace ondrel::testkit
