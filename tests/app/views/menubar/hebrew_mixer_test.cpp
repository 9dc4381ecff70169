// The tray panel and the Apps tab in Hebrew: words from the Hebrew translation, the tabs and
// the strips mirrored (the first at the reading start, on the right), with screenshots under
// <build>/screenshots/menubar/ and <build>/screenshots/apps/.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QTranslator>

#include "../apps/mixer_world.h"
#include "app/views/apps/app_strip.h"
#include "app/views/apps/apps_view.h"
#include "app/views/kit/desk_fader.h"
#include "app/views/menubar/menu_bar_panel.h"
#include "app/views/menubar/panel_app_row.h"
#include "app/views/menubar/panel_apps.h"
#include "app/views/menubar/panel_parts.h"
#include "core/mixer/mixer_texts.h"
#include "core/system/localized_text.h"

namespace ondrel::testkit {
namespace {

std::string viaQt(std::string_view english, std::string_view comment) {
    const std::string source(english), note(comment);
    return QCoreApplication::translate("Ondrel", source.c_str(),
                                       comment.empty() ? nullptr : note.c_str())
        .toStdString();
}

class HebrewMixer : public MixerWorld {
  protected:
    void SetUp() override {
        translator = std::make_unique<QTranslator>();
        ASSERT_TRUE(
            translator->load(QStringLiteral("ondrel_he"),
                             QStringLiteral(ONDREL_BINARY_DIR "/share/ondrel/translations")));
        QCoreApplication::installTranslator(translator.get());
        setTranslator(&viaQt);
        QApplication::setLayoutDirection(Qt::RightToLeft);
    }
    void TearDown() override {
        panel.reset();
        view.reset();
        QApplication::setLayoutDirection(Qt::LeftToRight);
        QCoreApplication::removeTranslator(translator.get());
        setTranslator(nullptr);
    }
    void sync() {
        settle();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<QTranslator> translator;
    std::unique_ptr<MenuBarPanel> panel;
    std::unique_ptr<AppsView> view;
};

TEST_F(HebrewMixer, PanelAndAppsTabMirrorAndSpeakHebrew) {
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio"});
    m.setAppLevel("org.example.Radio", 0.5);
    const Theme theme = Theme::forAppearance(Appearance::dark, true);
    defaults.set("menuBarTab", "apps");
    panel = std::make_unique<MenuBarPanel>(*model, defaults, theme, MenuBarPanel::Actions{});
    panel->show();
    sync();
    QAbstractButton* outputs = panel->tabs()->segment(MixerTab::outputs);
    QAbstractButton* apps = panel->tabs()->segment(MixerTab::apps);
    EXPECT_GT(outputs->x(), apps->x()) << "Outputs stands at the reading start";
    EXPECT_EQ(apps->accessibleName().toStdString(), "יישומים, 2");
    ASSERT_EQ(panel->apps()->rows().size(), 2u);
    EXPECT_EQ(panel->apps()->rows()[1]->readout()->text().toStdString(), "50%");
    const QString menubar = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/menubar");
    QDir().mkpath(menubar);
    panel->grab().save(menubar + "/panel_apps_hebrew.png");
    panel->chooseTab(MixerTab::outputs);
    sync();
    panel->grab().save(menubar + "/panel_outputs_hebrew.png");

    view = std::make_unique<AppsView>(*model, theme);
    view->resize(1000, 520);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, theme.palette.shell.color());
    view->setPalette(palette);
    view->setAutoFillBackground(true);
    view->show();
    sync();
    ASSERT_EQ(view->strips().size(), 2u);
    const auto x = [&](QWidget* w) { return w->mapTo(view.get(), QPoint(0, 0)).x(); };
    EXPECT_GT(x(view->strips()[0]), x(view->strips()[1])) << "the first strip on the right";
    // The fader and its meter keep their left-to-right order.
    QWidget* fader = view->strips()[0]->fader();
    QWidget* pair = fader->parentWidget();
    QWidget* meter = nullptr;
    for (QWidget* w : pair->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w != fader) meter = w;
    }
    ASSERT_NE(meter, nullptr);
    EXPECT_LT(x(fader), x(meter)) << "the meter right of the fader";
    EXPECT_EQ(view->allChip()->accessibleName().toStdString(), "כל היישומים, 2 מנגנים");
    const QString appsFolder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps");
    QDir().mkpath(appsFolder);
    view->grab().save(appsFolder + "/apps_desk_hebrew.png");
}

// The built-in groups and the pseudo apps read in Hebrew wherever they are named: looked up each
// time, not stored; a program without a desktop entry under the name its stream gives.
TEST_F(HebrewMixer, BuiltInGroupsAndPseudoAppsAreNamedInHebrew) {
    AudioProcessInfo alerts;
    alerts.pid = 4500;
    alerts.role = "event";
    alerts.binary = "gnome-shell";
    alerts.playing = true;
    alerts.serverIndex = 500;
    sim.addProcess(alerts);
    AudioProcessInfo program;
    program.pid = 4501;
    program.binary = "paplay";
    program.appName = "Music Player";
    program.playing = true;
    program.serverIndex = 501;
    sim.addProcess(program);
    AppModel& m = makeMixer({"org.example.Player"});
    m.setGroupLevel("notifications", 0.5);
    m.toggleGroupMute("calls");
    EXPECT_EQ(m.appName("alerts"), "צלילי התראה");
    EXPECT_EQ(m.appName("airplay"), "AirPlay למחשב הזה");
    EXPECT_EQ(m.appName("exe:paplay"), "Music Player");
    EXPECT_EQ(m.mixer().group("notifications")->name, "Notifications") << "stored in English";
    EXPECT_EQ(MixerTexts::levelArithmetic(m.mixer(), "alerts", false),
              "100% × \u2068התראות\u2069 50% = 50%");

    const Theme theme = Theme::forAppearance(Appearance::dark, true);
    defaults.set("menuBarTab", "apps");
    panel = std::make_unique<MenuBarPanel>(*model, defaults, theme, MenuBarPanel::Actions{});
    panel->show();
    sync();
    std::vector<std::string> chipNames;
    for (PanelGroupChip* chip : panel->apps()->chips()) {
        chipNames.push_back(chip->toolTip().toStdString());
    }
    EXPECT_NE(std::find(chipNames.begin(), chipNames.end(), "השתקה של \u2068התראות\u2069"),
              chipNames.end())
        << ::testing::PrintToString(chipNames);
    const QString menubar = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/menubar");
    QDir().mkpath(menubar);
    panel->grab().save(menubar + "/panel_groups_hebrew.png");

    view = std::make_unique<AppsView>(*model, theme);
    view->resize(1000, 520);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, theme.palette.shell.color());
    view->setPalette(palette);
    view->setAutoFillBackground(true);
    view->show();
    sync();
    ASSERT_NE(view->groupChip("notifications"), nullptr);
    EXPECT_NE(view->groupChip("notifications")->accessibleName().toStdString().find("התראות"),
              std::string::npos)
        << view->groupChip("notifications")->accessibleName().toStdString();
    ASSERT_NE(view->groupChip("calls"), nullptr);
    EXPECT_NE(view->groupChip("calls")->accessibleName().toStdString().find("שיחות"),
              std::string::npos);
    const QString appsFolder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps");
    QDir().mkpath(appsFolder);
    view->grab().save(appsFolder + "/apps_groups_hebrew.png");
}

}  // namespace
}  // namespace ondrel::testkit
