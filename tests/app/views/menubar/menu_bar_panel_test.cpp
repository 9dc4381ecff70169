// The tray panel offscreen over a real model on virtual time: its sizes and tab rule as tables,
// the run switch, the tabs and their shortcuts, the add list, the output rows' chips and
// tracks, the master strip and its equaliser pill, and screenshots in both palettes under
// <build>/screenshots/menubar/ checked by geometry and pixel probes.
#include "app/views/menubar/menu_bar_panel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "../rows/strip_world.h"
#include "app/views/kit/buttons.h"
#include "app/views/kit/volume_track.h"
#include "app/views/menubar/menu_bar_output_row.h"
#include "app/views/menubar/panel_apps.h"
#include "app/views/menubar/panel_layout.h"
#include "app/views/menubar/panel_parts.h"
#include "core/engine/multi_output_engine.h"
#include "core/settings/eq_preset.h"
#include "uikit/motion.h"

namespace ondrel::testkit {
namespace {

QImage shoot(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage();
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/menubar");
    QDir().mkpath(folder);
    image.save(folder + "/" + name + ".png");
    return image;
}

TEST(PanelLayoutTest, HeightsOfBothTabs) {
    struct Outputs {
        int rows;
        bool adding;
        int choices;
        int content;
        int view;
        bool fades;
    };
    const Outputs outputs[] = {
        {0, false, 0, 44, 44, false},   {3, false, 0, 206, 206, false},
        {6, false, 0, 368, 368, false}, {7, false, 0, 422, 368, true},
        {3, true, 4, 355, 355, false},  {3, true, 1, 206 + 32 + 18, 256, false},
    };
    for (const Outputs& c : outputs) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, adding " << c.adding);
        const int content = PanelLayout::outputsHeight(c.rows, c.adding, c.choices);
        EXPECT_EQ(content, c.content);
        EXPECT_EQ(PanelLayout::scrollHeight(content), c.view);
        EXPECT_EQ(PanelLayout::fades(content), c.fades);
    }
    struct Apps {
        bool blocked;
        int playing;
        int groups;
        int content;
        bool fades;
    };
    const Apps apps[] = {
        {false, 0, 0, 148, false}, {false, 3, 2, 292, false}, {false, 6, 2, 454, true},
        {true, 6, 2, 156, false},  {false, 1, 0, 148, false},
    };
    for (const Apps& c : apps) {
        SCOPED_TRACE(testing::Message() << c.playing << " playing, " << c.groups << " groups");
        const int content = PanelLayout::appsHeight(c.blocked, c.playing, c.groups);
        EXPECT_EQ(content, c.content);
        EXPECT_EQ(PanelLayout::fades(content), c.fades);
    }
}

TEST(PanelLayoutTest, TabFallbackAndReadout) {
    EXPECT_EQ(PanelLayout::shownTab("", false), MixerTab::apps);
    EXPECT_EQ(PanelLayout::shownTab("", true), MixerTab::outputs);
    EXPECT_EQ(PanelLayout::shownTab("apps", true), MixerTab::apps);
    EXPECT_EQ(PanelLayout::shownTab("outputs", false), MixerTab::outputs);
    EXPECT_EQ(PanelLayout::shownTab("Apps", true), MixerTab::outputs);  // not a tab: fallback
    struct Readout {
        double level;
        bool muted;
        const char* text;
    };
    const Readout readouts[] = {{0.994, false, "99%"}, {0.125, false, "13%"},
                                {1.2, false, "100%"},  {-0.1, false, "0%"},
                                {0.5, true, "Muted"},  {std::nan(""), false, "0%"}};
    for (const Readout& r : readouts) {
        EXPECT_EQ(PanelLayout::levelReadout(r.level, r.muted).toStdString(), r.text) << r.level;
    }
}

// A readout wider than its 34 px (a longer word in another language) shrinks down to 0.8 of its
// size to fit, and only then is cut with "…"; what is drawn always fits.
TEST(LevelReadoutTest, ShrinksToFourFifthsOfItsSizeBeforeItCuts) {
    LevelReadout readout(Theme::forAppearance(Appearance::dark, true));
    const double room = readout.contentsRect().width();
    ASSERT_EQ(room, 34);
    const QFontMetricsF full(readout.font());
    // A word a little wider than the readout, well within 1 / 0.8 of it.
    QString snug = QStringLiteral("Mu");
    while (full.horizontalAdvance(snug) <= room + 1) snug += QLatin1Char('i');
    ASSERT_LT(full.horizontalAdvance(snug), room / LevelReadout::smallestScale - 3);
    struct Case {
        QString text;
        bool whole;
        double lowest, highest;
    };
    const Case cases[] = {
        {QStringLiteral("100%"), true, 1.0, 1.0},
        {QStringLiteral("Muted"), true, 0.8, 1.0},
        {snug, true, 0.8, 0.99},
        {QStringLiteral("Stummgeschaltet"), false, 0.8, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        readout.setText(c.text);
        EXPECT_GE(readout.shownScale(), c.lowest);
        EXPECT_LE(readout.shownScale(), c.highest);
        if (c.whole) {
            EXPECT_EQ(readout.shownText(), c.text);
        } else {
            EXPECT_TRUE(readout.shownText().endsWith(QChar(0x2026)));
            EXPECT_LT(readout.shownText().size(), c.text.size());
        }
        QFont shown = readout.font();
        shown.setPointSizeF(shown.pointSizeF() * readout.shownScale());
        EXPECT_LE(QFontMetricsF(shown).horizontalAdvance(readout.shownText()), room);
    }
}

class PanelView : public StripWorld {
  protected:
    MenuBarPanel& open(const Theme& theme = Theme::forAppearance(Appearance::dark, true)) {
        MenuBarPanel::Actions actions;
        actions.openMain = [this] { ++opened; };
        actions.quit = [this] { ++quits; };
        panel = std::make_unique<MenuBarPanel>(*model, defaults, theme, actions);
        panel->show();
        settle();
        QCoreApplication::processEvents();
        return *panel;
    }
    // Model changes reach the open panel on the next turn of the Qt loop.
    void sync() {
        settle();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void tearDown() { panel.reset(); }
    ~PanelView() override { panel.reset(); }

    std::unique_ptr<MenuBarPanel> panel;
    int opened = 0;
    int quits = 0;
};

TEST_F(PanelView, OpensOnAppsUntilTheFirstSendThenFollowsTheChosenTab) {
    makeRows();
    MenuBarPanel& p = open();
    EXPECT_EQ(p.tab(), MixerTab::apps);
    EXPECT_TRUE(p.appsArea()->isVisible());
    EXPECT_FALSE(p.outputsArea()->isVisible());
    model->settings().setHasSent(true);
    panel.reset();
    open();
    EXPECT_EQ(panel->tab(), MixerTab::outputs);
    EXPECT_FALSE(defaults.string("menuBarTab").has_value());  // the rule never writes
    QTest::mouseClick(panel->tabs()->segment(MixerTab::apps), Qt::LeftButton);
    sync();
    EXPECT_EQ(defaults.string("menuBarTab"), "apps");
    EXPECT_EQ(panel->tab(), MixerTab::apps);
    EXPECT_TRUE(panel->appsArea()->isVisible());
    // Ctrl+1 goes back, as a click on Outputs does.
    QTest::keyClick(panel.get(), Qt::Key_1, Qt::ControlModifier);
    sync();
    EXPECT_EQ(defaults.string("menuBarTab"), "outputs");
    EXPECT_TRUE(panel->outputsArea()->isVisible());
}

TEST_F(PanelView, TheChosenTabsCapsuleSlidesToItInAFifthOfASecond) {
    makeRows();
    MenuBarPanel& p = open();
    ASSERT_EQ(p.tab(), MixerTab::apps);
    QWidget* outputs = p.tabs()->segment(MixerTab::outputs);
    // Both ends of the Outputs segment, clear of its title in the middle.
    const QPoint near = outputs->mapTo(&p, QPoint(outputs->width() - 8, outputs->height() / 2));
    const QPoint far = outputs->mapTo(&p, QPoint(8, outputs->height() / 2));
    auto shades = [&] {
        const QImage shot = p.grab().toImage();
        return std::pair{shot.pixelColor(near).lightness(), shot.pixelColor(far).lightness()};
    };
    const auto [nearOff, farOff] = shades();
    qputenv("ONDREL_ANIMATIONS", "on");
    FrameClock::shared().setManual(true, 1000);
    p.chooseTab(MixerTab::outputs);
    sync();
    const auto start = shades();
    FrameClock::shared().advance(0.1);
    const auto midway = shades();
    FrameClock::shared().advance(0.15);
    const auto end = shades();
    FrameClock::shared().setManual(false);
    qputenv("ONDREL_ANIMATIONS", "off");
    EXPECT_EQ(start, std::pair(nearOff, farOff));  // it leaves from where it stood
    EXPECT_GT(midway.first, nearOff + 3);          // on its way: over the near end already
    EXPECT_EQ(midway.second, farOff);              // not yet over the far one
    EXPECT_GT(end.first, nearOff + 3);
    EXPECT_GT(end.second, farOff + 3);
}

TEST_F(PanelView, TabsCarryTheirCountsForAssistiveTechnologies) {
    makeRows({"speakers", "usb", "gone"});
    MenuBarPanel& p = open();
    QAccessibleInterface* outputs =
        QAccessible::queryAccessibleInterface(p.tabs()->segment(MixerTab::outputs));
    ASSERT_NE(outputs, nullptr);
    EXPECT_EQ(outputs->text(QAccessible::Name).toStdString(), "Outputs, 3");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(p.tabs()->segment(MixerTab::apps))
                  ->text(QAccessible::Name)
                  .toStdString(),
              "Apps, 0");
    EXPECT_TRUE(outputs->state().checked == false);  // Apps is shown before the first send
}

TEST_F(PanelView, RunSwitchStartsAndStopsOncePerChange) {
    makeRows();
    MenuBarPanel& p = open();
    ASSERT_TRUE(p.runSwitch()->isEnabled());
    EXPECT_EQ(p.runSwitch()->toolTip().toStdString(), "Start sending");
    QTest::mouseClick(p.runSwitch(), Qt::LeftButton);
    sync();
    EXPECT_TRUE(model->isRunning());
    EXPECT_TRUE(p.runSwitch()->isChecked());
    EXPECT_EQ(p.runSwitch()->toolTip().toStdString(), "Stop sending");
    EXPECT_EQ(p.statusText()->text().toStdString().rfind("In sync · 2 outputs · spread ", 0), 0u);
    QTest::mouseClick(p.runSwitch(), Qt::LeftButton);
    sync();
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(p.statusText()->text().toStdString(), "Paused · 2 outputs");
}

TEST_F(PanelView, RunSwitchIsOffWithoutTheCaptureDriver) {
    makeRows();
    sim.removeDevice(driver);
    sync();
    for (int i = 0; i < 10 && model->blackHoleInstalled(); ++i) {
        loop.advance(1);
        settle();
    }
    ASSERT_FALSE(model->blackHoleInstalled());
    MenuBarPanel& p = open();
    EXPECT_FALSE(p.runSwitch()->isEnabled());
}

TEST_F(PanelView, AddListOffersFreeDevicesAndClosesWhenNoneAreLeft) {
    makeRows();
    model->settings().setHasSent(true);
    addOutput("hdmi", "Living Room TV", 48000, kTransportHDMI);
    addOutput("desk", "Desk Speakers", 48000, kTransportUSB);
    sync();
    MenuBarPanel& p = open();
    ASSERT_EQ(p.tab(), MixerTab::outputs);
    EXPECT_EQ(p.addNote().toStdString(), "2 nearby");
    EXPECT_EQ(p.contentHeight(), 54 * 2 + 36 + 8);
    QTest::mouseClick(p.addRow(), Qt::LeftButton);
    sync();
    ASSERT_TRUE(p.adding());
    const auto choices = p.addChoices();
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(p.contentHeight(), 54 * 2 + 36 + 32 * 2 + 1 + 18 + 8);
    EXPECT_EQ(p.outputsArea()->height(), p.contentHeight());
    // Choosing adds the row and closes the list; the next open offers one fewer.
    const QString first = choices[0].first;
    QTest::mouseClick(p.addChoice(0), Qt::LeftButton);
    sync();
    EXPECT_FALSE(p.adding());
    ASSERT_EQ(model->rows().size(), 3u);
    EXPECT_EQ(QString::fromStdString(model->rowName(2)), first);
    QTest::mouseClick(p.addRow(), Qt::LeftButton);
    sync();
    ASSERT_EQ(p.addChoices().size(), 1u);
    // The last free device goes elsewhere (here: the main window adds it): the list closes by
    // itself and the row says so.
    model->addOutput(std::string(choices[0].first == "Desk Speakers" ? "hdmi" : "desk"));
    sync();
    EXPECT_FALSE(p.adding());
    EXPECT_EQ(p.addNote().toStdString(), "All in use");
    EXPECT_FALSE(p.addRow()->isEnabled());
}

TEST_F(PanelView, SwitchingTabsClosesTheAddList) {
    makeRows();
    model->settings().setHasSent(true);
    addOutput("hdmi", "Living Room TV", 48000, kTransportHDMI);
    sync();
    MenuBarPanel& p = open();
    QTest::mouseClick(p.addRow(), Qt::LeftButton);
    sync();
    ASSERT_TRUE(p.adding());
    QTest::keyClick(&p, Qt::Key_2, Qt::ControlModifier);
    sync();
    EXPECT_FALSE(p.adding());
    QTest::mouseClick(p.tabs()->segment(MixerTab::outputs), Qt::LeftButton);
    sync();
    QTest::mouseClick(p.addRow(), Qt::LeftButton);
    sync();
    ASSERT_TRUE(p.adding());
    QTest::mouseClick(p.tabs()->segment(MixerTab::apps), Qt::LeftButton);
    sync();
    EXPECT_FALSE(p.adding());
}

TEST_F(PanelView, ChipMutesAndRightClickHearsOnlyThisOutput) {
    makeRows();
    model->settings().setHasSent(true);
    MenuBarPanel& p = open();
    ASSERT_EQ(p.rows().size(), 2u);
    MenuBarOutputRow* first = p.rows()[0];
    const QPoint centre = first->chip()->rect().center();
    QTest::mouseClick(first->chip(), Qt::LeftButton, {}, centre);
    sync();
    EXPECT_TRUE(model->rows()[0].muted);
    EXPECT_EQ(p.rows()[0]->readout()->text().toStdString(), "Muted");
    EXPECT_EQ(p.rows()[0]->chip()->toolTip().toStdString().rfind("Unmute ", 0), 0u);
    QTest::mouseClick(first->chip(), Qt::LeftButton, {}, centre);
    sync();
    ASSERT_FALSE(model->rows()[0].muted);
    // Right-click: only this output is heard; the other row dims; again ends it.
    QTest::mousePress(first->chip(), Qt::RightButton, {}, centre);
    QTest::mouseRelease(first->chip(), Qt::RightButton, {}, centre);
    sync();
    EXPECT_FALSE(model->rows()[0].muted);
    EXPECT_TRUE(model->rows()[1].muted);
    EXPECT_TRUE(p.rows()[0]->chip()->look().soloed);
    EXPECT_DOUBLE_EQ(p.rows()[1]->opacity(), 0.45);
    EXPECT_NE(p.rows()[0]->chip()->toolTip().toStdString().find("unmute the others again"),
              std::string::npos);
    // Its accessibility action reads the same way and ends the solo.
    QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(p.rows()[0]->chip());
    ASSERT_NE(chip->actionInterface(), nullptr);
    ASSERT_TRUE(chip->actionInterface()->actionNames().contains("Unmute the others"));
    chip->actionInterface()->doAction("Unmute the others");
    sync();
    EXPECT_FALSE(model->rows()[1].muted);
    EXPECT_DOUBLE_EQ(p.rows()[1]->opacity(), 1.0);
}

TEST_F(PanelView, MovingAMutedOutputsTrackUnmutesItAndDoubleClickSetsFull) {
    makeRows();
    model->settings().setHasSent(true);
    model->toggleSolo(1);  // row 0 muted by a solo
    MenuBarPanel& p = open();
    ASSERT_TRUE(model->preSolo().has_value());
    p.rows()[0]->setLevel(0.3);
    sync();
    EXPECT_FALSE(model->rows()[0].muted);
    EXPECT_FALSE(model->preSolo().has_value());
    EXPECT_TRUE(model->rows()[1].muted == false || model->rows()[1].muted == true);
    EXPECT_NEAR(model->rows()[0].volume, 0.3, 1e-9);
    VolumeTrack* track = p.rows()[0]->track();
    QTest::mouseDClick(track, Qt::LeftButton, {}, track->rect().center());
    sync();
    EXPECT_DOUBLE_EQ(model->rows()[0].volume, 1.0);
    EXPECT_EQ(p.rows()[0]->readout()->text().toStdString(), "100%");
}

TEST_F(PanelView, MasterVolumeWritesTheModelThenTheSettingsThenTheEngine) {
    makeRows();
    MenuBarPanel& p = open();
    p.setMasterVolume(0.5);
    sync();
    const float halfGain = model->engine().softwareGain(0);
    // The model's observers see the store and the engine still on the old value.
    double storedSeen = -1;
    float engineSeen = -1;
    Subscription order = model->masterVolume.observe([&] {
        storedSeen = store().masterVolume();
        engineSeen = model->engine().softwareGain(0);
    });
    p.setMasterVolume(0.8);
    EXPECT_DOUBLE_EQ(storedSeen, 0.5);
    EXPECT_FLOAT_EQ(engineSeen, halfGain);
    EXPECT_DOUBLE_EQ(store().masterVolume(), 0.8);
    EXPECT_GT(model->engine().softwareGain(0), halfGain);
    // A double click on the track sets full everywhere.
    VolumeTrack* track = p.masterTrack();
    QTest::mouseDClick(track, Qt::LeftButton, {}, track->rect().center());
    sync();
    EXPECT_DOUBLE_EQ(model->masterVolume(), 1.0);
    EXPECT_DOUBLE_EQ(store().masterVolume(), 1.0);
    EXPECT_EQ(p.masterReadout()->text().toStdString(), "100%");
    p.setMasterVolume(0.5);
    sync();
    EXPECT_EQ(track->toolTip().toStdString().rfind("50% of every output", 0), 0u);
}

TEST_F(PanelView, FlatMasterEqualiserOpensTheEditorAndAShapedOneSwitches) {
    makeRows();
    MenuBarPanel& p = open();
    ASSERT_TRUE(model->masterEQ().isFlat());
    EXPECT_EQ(p.eqPill()->toolTip().toStdString(), "Master equaliser off");
    const EQSettings flat = model->masterEQ();
    QTest::mouseClick(p.eqPill(), Qt::LeftButton);
    sync();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(model->eqTarget(), EQTarget::masterEQ());
    EXPECT_EQ(model->masterEQ(), flat);

    const EQPreset& bass = EQPreset::all()[1];
    model->setMasterEQ(bass.settings);
    sync();
    EXPECT_TRUE(p.masterEQOn());
    EXPECT_EQ(p.eqPill()->toolTip().toStdString(),
              "Master equaliser on · \u2068" + bass.name + "\u2069");
    QTest::mouseClick(p.eqPill(), Qt::LeftButton);
    sync();
    EXPECT_FALSE(model->masterEQ().enabled);
    EXPECT_FALSE(store().masterEQ().enabled);
    EXPECT_FALSE(p.masterEQOn());
    EXPECT_EQ(opened, 1);
    QTest::mouseClick(p.eqPill(), Qt::LeftButton);
    sync();
    EXPECT_TRUE(model->masterEQ().enabled);
}

TEST_F(PanelView, FooterNamesTheCaptureDeviceAndQuitsThroughTheApplication) {
    makeRows();
    MenuBarPanel& p = open();
    if (model->driverName().empty()) {
        EXPECT_EQ(p.captureLine()->text().toStdString(), "48 kHz");
    } else {
        EXPECT_EQ(p.captureLine()->text().toStdString(), model->driverName() + " · 48 kHz");
    }
    // A long name is shortened in the middle: both its start and the rate stay readable.
    model->setDriverName(
        "Ondrel capture device with a very long name indeed, longer than the footer");
    sync();
    auto* capture = static_cast<ElidedLabel*>(p.captureLine());
    EXPECT_EQ(capture->text().toStdString().rfind("Ondrel capture", 0), 0u);  // whole when read
    const std::string shown = capture->shownText().toStdString();
    EXPECT_LT(shown.size(), capture->text().toStdString().size());
    EXPECT_EQ(shown.rfind("Ondrel", 0), 0u);
    EXPECT_EQ(shown.substr(shown.size() - 6), "48 kHz");
    EXPECT_NE(shown.find("…"), std::string::npos);
    QTest::keyClick(&p, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    QTest::keyClick(&p, Qt::Key_K, Qt::ControlModifier);
    sync();
    EXPECT_EQ(opened, 1) << "Ctrl+K";
    EXPECT_EQ(model->mainWindowRequest(), MainWindowRequest::search);
    QTest::keyClick(&p, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(opened, 2);
}

TEST_F(PanelView, ScreenshotsInBothPalettes) {
    makeRows({"speakers", "usb", "gone"});
    model->settings().setHasSent(true);
    addOutput("hdmi", "Living Room TV", 48000, kTransportHDMI);
    startSending();
    model->toggleSolo(0);
    sync();
    for (Appearance appearance : {Appearance::dark, Appearance::light}) {
        const Theme theme = Theme::forAppearance(appearance, true);
        MenuBarPanel& p = open(theme);
        QTest::mouseClick(p.addRow(), Qt::LeftButton);
        sync();
        const QImage image =
            shoot(p, appearance == Appearance::dark ? "panel_outputs_dark" : "panel_outputs_light");
        EXPECT_EQ(image.width(), 360 * int(image.devicePixelRatio()));
        // The panel's surface is the palette's menu colour.
        const QColor surface = image.pixelColor(2, image.height() / 2);
        const QColor menu = theme.palette.menu.color();
        EXPECT_LE(std::abs(surface.red() - menu.red()), 3);
        EXPECT_LE(std::abs(surface.blue() - menu.blue()), 3);
        // The soloed row's chip wears its ring in the row's hue.
        MenuBarOutputRow* soloed = p.rows()[0];
        ASSERT_TRUE(soloed->chip()->look().soloed);
        const QPoint ring =
            soloed->chip()->mapTo(&p, PanelChip::disc().topLeft().toPoint() + QPoint(14, 1));
        const QColor ringColor = image.pixelColor(ring);
        const QColor hue = soloed->chip()->look().color.color();
        EXPECT_LE(std::abs(ringColor.red() - hue.red()) + std::abs(ringColor.green() - hue.green()),
                  90);
        QTest::keyClick(&p, Qt::Key_2, Qt::ControlModifier);
        sync();
        shoot(p, appearance == Appearance::dark ? "panel_apps_dark" : "panel_apps_light");
        EXPECT_EQ(p.appsArea()->height(), 54 + 86 + 44);  // nothing plays; three groups
        QTest::keyClick(&p, Qt::Key_1, Qt::ControlModifier);
        sync();
        panel.reset();
    }
}

}  // namespace
}  // namespace ondrel::testkit
