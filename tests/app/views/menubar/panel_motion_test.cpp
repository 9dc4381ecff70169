// The tray panel's motion on the frame clock's manual time: the add row's plus turning and the
// add list growing in, output rows and app rows fading as they are muted, soloed or dimmed,
// group chips fading to their muted colours, the breathing sending dot, and a hidden panel
// taking no frames at all. Each motion is read midway and at rest, and where a colour fades its
// end is checked against a pixel of the panel drawn in that state from the start.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "../apps/mixer_world.h"
#include "../rows/strip_world.h"
#include "app/views/kit/volume_track.h"
#include "app/views/menubar/menu_bar_output_row.h"
#include "app/views/menubar/menu_bar_panel.h"
#include "app/views/menubar/panel_app_row.h"
#include "app/views/menubar/panel_apps.h"
#include "app/views/menubar/panel_parts.h"
#include "core/settings/eq_preset.h"
#include "panel_world.h"
#include "uikit/motion.h"

namespace ondrel::testkit {
namespace {

// Animations on, motion not reduced, the frame clock on manual time: for one test's length.
struct Animated {
    Animated() {
        qputenv("ONDREL_ANIMATIONS", "on");
        kitValues().reduceMotion = false;
        FrameClock::shared().setManual(true, 1000);
    }
    ~Animated() {
        FrameClock::shared().setManual(false);
        kitValues().reduceMotion = true;
        qputenv("ONDREL_ANIMATIONS", "off");
    }
    static void advance(double seconds) { FrameClock::shared().advance(seconds); }
};

// An ease-out of `duration` seconds, `elapsed` seconds in.
double easeOut(double elapsed, double duration) {
    const double t = std::min(1.0, elapsed / duration);
    return 1 - (1 - t) * (1 - t);
}

// `over` drawn at `alpha` on `under`, as the raster engine blends it (to within rounding).
QColor over(QColor under, QColor color) {
    const double a = color.alphaF();
    auto at = [a](int lower, int upper) { return int(std::lround(lower * (1 - a) + upper * a)); };
    return QColor(at(under.red(), color.red()), at(under.green(), color.green()),
                  at(under.blue(), color.blue()));
}

void expectNear(QColor seen, QColor wanted, int tolerance = 2) {
    EXPECT_NEAR(seen.red(), wanted.red(), tolerance) << seen.name().toStdString();
    EXPECT_NEAR(seen.green(), wanted.green(), tolerance) << seen.name().toStdString();
    EXPECT_NEAR(seen.blue(), wanted.blue(), tolerance) << seen.name().toStdString();
}

QColor pixel(QWidget& window, QWidget* part, QPoint at) {
    return window.grab().toImage().pixelColor(part->mapTo(&window, at));
}

const Theme dark = Theme::forAppearance(Appearance::dark, true);

class OutputsMotion : public PanelWorld<StripWorld> {
  protected:
    MenuBarPanel& open() { return PanelWorld::open(dark); }
    // A point of the chip's disc clear of its glyph, and one on the track's filled part.
    static QPoint discPoint() { return PanelChip::disc().topLeft().toPoint() + QPoint(4, 14); }
    // The top of the soloed chip's ring.
    static QPoint ringPoint() { return PanelChip::disc().topLeft().toPoint() + QPoint(14, 1); }
    static QPoint fillPoint(VolumeTrack* track) { return QPoint(20, track->height() / 2); }
};

TEST_F(OutputsMotion, ThePlusTurnsAndTheListGrowsInFromItsTopEdge) {
    makeRows();
    model->settings().setHasSent(true);
    addOutput("hdmi", "Living Room TV", 48000, kTransportHDMI);
    Animated animated;
    MenuBarPanel& p = open();
    ASSERT_EQ(p.addChoiceCount(), 1);
    EXPECT_EQ(p.plusAngle(), 0.0);
    QTest::mouseClick(p.addRow(), Qt::LeftButton);
    sync();
    ASSERT_TRUE(p.adding());
    EXPECT_EQ(p.plusAngle(), 0.0);  // it leaves from where it stood
    EXPECT_EQ(p.addListOpacity(), 0.0);
    EXPECT_DOUBLE_EQ(p.addListScale(), 0.94);
    // The card's top edge, in its padding: the panel's surface until the list comes in.
    QWidget* card = p.addChoice(0)->parentWidget();
    const QPoint top(card->width() / 2, 3);
    const QColor bare = pixel(p, card, top);
    expectNear(bare, dark.palette.menu.color());

    animated.advance(0.09);
    EXPECT_NEAR(p.plusAngle(), 45 * easeOut(0.09, 0.18), 0.5);
    EXPECT_NEAR(p.addListOpacity(), easeOut(0.09, 0.2), 0.02);
    EXPECT_NEAR(p.addListScale(), 0.94 + 0.06 * easeOut(0.09, 0.2), 0.002);
    animated.advance(0.15);
    EXPECT_EQ(p.plusAngle(), 45.0);  // at rest: a close mark
    EXPECT_EQ(p.addListOpacity(), 1.0);
    EXPECT_EQ(p.addListScale(), 1.0);
    expectNear(pixel(p, card, top), over(dark.palette.menu.color(), PanelInk::well(dark)));

    // Closing turns the plus back; the list goes at once with the height it took.
    QTest::mouseClick(p.addRow(), Qt::LeftButton);
    sync();
    ASSERT_FALSE(p.adding());
    EXPECT_EQ(p.plusAngle(), 45.0);
    animated.advance(0.09);
    EXPECT_NEAR(p.plusAngle(), 45 * (1 - easeOut(0.09, 0.18)), 0.5);
    animated.advance(0.1);
    EXPECT_EQ(p.plusAngle(), 0.0);
    EXPECT_EQ(FrameClock::shared().subscribers(), 0u);  // nothing moves: no frames taken
}

TEST_F(OutputsMotion, WithMotionReducedThePlusJumpsAndTheListOnlyFades) {
    makeRows();
    model->settings().setHasSent(true);
    addOutput("hdmi", "Living Room TV", 48000, kTransportHDMI);
    Animated animated;
    kitValues().reduceMotion = true;
    MenuBarPanel& p = open();
    QTest::mouseClick(p.addRow(), Qt::LeftButton);
    sync();
    EXPECT_EQ(p.plusAngle(), 45.0);
    EXPECT_EQ(p.addListScale(), 1.0);
    EXPECT_EQ(p.addListOpacity(), 0.0);
    animated.advance(0.25);
    EXPECT_EQ(p.addListOpacity(), 1.0);
}

// With more outputs than the panel shows, opening the add list scrolls down to it on a smooth
// spring, one turn of the loop later, until the list's bottom stands at the view's bottom. A hand
// on the list meanwhile stops it where the user put it; with motion reduced it jumps.
TEST_F(OutputsMotion, OpeningTheAddListScrollsDownToItOnASpring) {
    makeRows({"speakers", "usb", "gone1", "gone2", "gone3", "gone4", "gone5"});
    model->settings().setHasSent(true);
    addOutput("hdmi", "Living Room TV", 48000, kTransportHDMI);
    Animated animated;
    MenuBarPanel& p = open();
    ASSERT_EQ(p.rows().size(), 7u);
    ASSERT_EQ(p.addChoiceCount(), 1);
    QScrollArea* area = p.outputsArea();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    auto listBottom = [&] {
        QWidget* list = p.addChoice(0)->parentWidget()->parentWidget();
        return list->mapTo(area->viewport(), QPoint(0, list->height())).y();
    };

    p.setAdding(true);
    EXPECT_FALSE(p.scrollingToAddList());  // not before the list is laid out
    sync();
    ASSERT_TRUE(p.scrollingToAddList());
    EXPECT_EQ(bar->value(), 0);
    animated.advance(0.1);
    const int midway = bar->value();
    EXPECT_GT(midway, 0);
    EXPECT_GT(listBottom(), area->viewport()->height());
    animated.advance(2);
    EXPECT_FALSE(p.scrollingToAddList());
    EXPECT_EQ(listBottom(), area->viewport()->height());
    EXPECT_GT(bar->value(), midway);
    EXPECT_EQ(FrameClock::shared().subscribers(), 0u);

    // Closing does not scroll. Opened again from the top, the user's wheel midway wins.
    p.setAdding(false);
    sync();
    bar->setValue(0);
    p.setAdding(true);
    sync();
    animated.advance(0.05);
    const int held = std::max(bar->value() - 10, 0);
    bar->setValue(held);
    animated.advance(0.5);
    EXPECT_EQ(bar->value(), held);
    EXPECT_FALSE(p.scrollingToAddList());

    // Motion reduced: there at once, after the same turn.
    kitValues().reduceMotion = true;
    p.setAdding(false);
    sync();
    bar->setValue(0);
    p.setAdding(true);
    EXPECT_EQ(bar->value(), 0);
    sync();
    EXPECT_FALSE(p.scrollingToAddList());
    EXPECT_EQ(listBottom(), area->viewport()->height());
}

TEST_F(OutputsMotion, MutingSoloingAndDimmingFadeTheRowsToTheirLooks) {
    // Three outputs, so that muting one leaves two heard and nobody is heard alone.
    addOutput("desk", "Desk Speakers", 48000, kTransportUSB);
    makeRows({"speakers", "usb", "desk"});
    model->settings().setHasSent(true);
    Animated animated;
    MenuBarPanel& p = open();
    ASSERT_EQ(p.rows().size(), 3u);
    PanelChip* chip = p.rows()[0]->chip();
    const QColor unmutedDisc = pixel(p, chip, discPoint());

    // Muting fades the chip in 0.18 s and greys the track in 0.2 s.
    model->toggleMuted(0);
    sync();
    EXPECT_EQ(chip->change(), 0.0);
    expectNear(pixel(p, chip, discPoint()), unmutedDisc);
    animated.advance(0.09);
    // The panel draws again meanwhile (as on every telemetry tick): the fade goes on.
    model->setMasterVolume(0.8);
    sync();
    EXPECT_NEAR(chip->change(), easeOut(0.09, 0.18), 0.02);
    const QColor midway = pixel(p, chip, discPoint());
    animated.advance(0.12);
    EXPECT_EQ(chip->change(), 1.0);
    const QColor mutedDisc = pixel(p, chip, discPoint());
    expectNear(mutedDisc, over(dark.palette.menu.color(), dark.palette.fault.color(0.16)));
    EXPECT_NE(midway, unmutedDisc);
    EXPECT_NE(midway, mutedDisc);
    VolumeTrack* track = p.rows()[0]->track();
    const QColor greyTrack = pixel(p, track, fillPoint(track));

    // Hearing row 1 alone: row 0 fades to 0.45 in 0.2 s; row 1's chip takes its ring.
    model->setMuted(0, false);
    sync();
    animated.advance(0.25);
    ASSERT_FALSE(p.rows()[0]->dimmed());
    model->toggleSolo(1);
    sync();
    MenuBarOutputRow* dimmed = p.rows()[0];
    ASSERT_TRUE(dimmed->dimmed());
    EXPECT_EQ(dimmed->opacity(), 1.0);
    EXPECT_EQ(dimmed->targetOpacity(), 0.45);
    animated.advance(0.1);
    EXPECT_NEAR(dimmed->opacity(), 1 - 0.55 * easeOut(0.1, 0.2), 0.02);
    EXPECT_NEAR(p.rows()[1]->chip()->change(), easeOut(0.1, 0.18), 0.02);
    animated.advance(0.12);
    EXPECT_EQ(dimmed->opacity(), 0.45);
    EXPECT_EQ(p.rows()[1]->chip()->change(), 1.0);
    const QColor dimmedFill = pixel(p, track, fillPoint(track));

    // The ends match a panel opened on these states, where nothing moves.
    const QColor soloRing = pixel(p, p.rows()[1]->chip(), ringPoint());
    open();
    EXPECT_EQ(panel->rows()[0]->opacity(), 0.45);
    VolumeTrack* fresh = panel->rows()[0]->track();
    expectNear(pixel(*panel, fresh, fillPoint(fresh)), dimmedFill);
    expectNear(pixel(*panel, panel->rows()[1]->chip(), ringPoint()), soloRing);
    model->toggleSolo(1);
    model->setMuted(0, true);
    open();
    expectNear(pixel(*panel, panel->rows()[0]->chip(), discPoint()), mutedDisc);
    fresh = panel->rows()[0]->track();
    expectNear(pixel(*panel, fresh, fillPoint(fresh)), greyTrack);
}

TEST_F(OutputsMotion, TheEqualiserPillFadesBetweenOffAndOn) {
    makeRows();
    model->settings().setHasSent(true);
    EQSettings shaped = EQPreset::all()[1].settings;  // more bass, switched off
    shaped.enabled = false;
    model->setMasterEQ(shaped);
    Animated animated;
    MenuBarPanel& p = open();
    const QPoint inside(4, 12);
    const QColor off = pixel(p, p.eqPill(), inside);
    QTest::mouseClick(p.eqPill(), Qt::LeftButton);
    sync();
    ASSERT_TRUE(p.masterEQOn());
    animated.advance(0.09);
    const QColor midway = pixel(p, p.eqPill(), inside);
    animated.advance(0.12);
    const QColor on = pixel(p, p.eqPill(), inside);
    expectNear(on, over(dark.palette.menu.color(), dark.accent().color(0.2)));
    EXPECT_NE(midway, off);
    EXPECT_NE(midway, on);
}

TEST(PressScaleTest, AHeldButtonSpringsToItsScaleAndBackWhenLetGo) {
    Animated animated;
    QWidget window;
    PanelButton button(12, Qt::transparent, {}, &window);
    button.resize(40, 24);
    PressScale press(&button, 0.9);
    window.show();
    EXPECT_EQ(press.value(), 1.0);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 12));
    animated.advance(0.05);
    EXPECT_LT(press.value(), 1.0);
    EXPECT_GT(press.value(), 0.9);
    animated.advance(0.1);
    EXPECT_LT(press.value(), 0.9);  // a spring of damping 0.6 overshoots a little
    animated.advance(1);
    EXPECT_EQ(press.value(), 0.9);
    EXPECT_FALSE(FrameClock::shared().subscribed(&press));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 12));
    animated.advance(1);
    EXPECT_EQ(press.value(), 1.0);
    EXPECT_FALSE(FrameClock::shared().subscribed(&press));
    // Where motion is reduced it jumps.
    kitValues().reduceMotion = true;
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_EQ(press.value(), 0.9);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_EQ(press.value(), 1.0);
}

TEST(StatusDotTest, BreathesBetweenFullAndAThirdEveryTwoPointEightSeconds) {
    struct Case {
        double seconds;
        double opacity;
    };
    const Case cases[] = {{0, 1}, {0.7, 0.675}, {1.4, 0.35}, {2.1, 0.675}, {2.8, 1}, {4.2, 0.35}};
    for (const Case& c : cases)
        EXPECT_NEAR(StatusDot::breath(c.seconds), c.opacity, 1e-9) << c.seconds;
}

TEST(StatusDotTest, BreathesOnlyWhileShownAndSendingAndSettlesToFull) {
    Animated animated;
    QWidget window;
    StatusDot dot(dark, &window);
    window.show();
    dot.setRunning(true);
    EXPECT_TRUE(dot.breathing());
    EXPECT_TRUE(FrameClock::shared().subscribed(&dot));
    animated.advance(1.4);
    EXPECT_NEAR(dot.shownOpacity(), 0.35, 0.01);
    window.hide();
    EXPECT_FALSE(FrameClock::shared().subscribed(&dot));  // hidden: no frames
    window.show();
    EXPECT_TRUE(FrameClock::shared().subscribed(&dot));
    // Stopping eases back to full in a fifth of a second, then the dot takes no frames.
    dot.setRunning(false);
    EXPECT_FALSE(dot.breathing());
    EXPECT_NEAR(dot.shownOpacity(), 0.35, 0.01);
    animated.advance(0.1);
    EXPECT_NEAR(dot.shownOpacity(), 0.35 + 0.65 * easeOut(0.1, 0.2), 0.01);
    animated.advance(0.12);
    EXPECT_EQ(dot.shownOpacity(), 1.0);
    EXPECT_FALSE(FrameClock::shared().subscribed(&dot));
    // With motion reduced a sending dot stands still.
    kitValues().reduceMotion = true;
    dot.setRunning(true);
    EXPECT_FALSE(dot.breathing());
    EXPECT_FALSE(FrameClock::shared().subscribed(&dot));
}

TEST_F(OutputsMotion, AHiddenPanelTakesNoFramesAndShowsItsStateAtOnceWhenOpened) {
    makeRows();
    model->settings().setHasSent(true);
    Animated animated;
    MenuBarPanel& p = open();
    startSending();
    sync();
    animated.advance(0.25);                             // the run switch's knob comes to rest
    EXPECT_GT(FrameClock::shared().subscribers(), 0u);  // the sending dot breathes
    model->toggleMuted(0);
    addOutput("hdmi", "Living Room TV", 48000, kTransportHDMI);
    sync();
    p.setAdding(true);
    ASSERT_LT(p.rows()[0]->chip()->change(), 1.0);  // mid-fade
    ASSERT_LT(p.addListOpacity(), 1.0);
    p.hide();
    for (QObject* o : p.findChildren<QObject*>())
        if (FrameClock::shared().subscribed(o)) ADD_FAILURE() << o->metaObject()->className();
    EXPECT_EQ(FrameClock::shared().subscribers(), 0u);
    // Changes while hidden are not followed, and take no frames either.
    model->toggleMuted(1);
    sync();
    animated.advance(0.5);
    EXPECT_EQ(FrameClock::shared().subscribers(), 0u);
    EXPECT_FALSE(p.rows()[1]->chip()->look().muted);
    // Opened again: the state as it is now, standing still; only the dot moves.
    p.show();
    sync();
    EXPECT_TRUE(p.rows()[1]->chip()->look().muted);
    EXPECT_EQ(p.rows()[1]->chip()->change(), 1.0);
    EXPECT_EQ(p.addListOpacity(), 1.0);
    EXPECT_EQ(p.plusAngle(), 45.0);
    EXPECT_GT(FrameClock::shared().subscribers(), 0u);
}

class AppsMotion : public PanelWorld<MixerWorld> {
  protected:
    MenuBarPanel& open() { return PanelWorld::open(dark, "apps"); }
};

TEST_F(AppsMotion, SoloingMutingAndGroupChipsFade) {
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio"});
    const std::string work = m.createGroup("Work", 0.5, {"org.example.Radio"});
    Animated animated;
    MenuBarPanel& p = open();
    ASSERT_NE(row("org.example.Radio"), nullptr);

    // Another app heard alone: the row fades to 0.45 in 0.2 s.
    m.setSoloedApp("org.example.Player");
    sync();
    MenuBarAppRow* radio = row("org.example.Radio");
    EXPECT_EQ(radio->targetOpacity(), 0.45);
    animated.advance(0.1);
    EXPECT_NEAR(radio->opacity(), 1 - 0.55 * easeOut(0.1, 0.2), 0.02);
    animated.advance(0.12);
    EXPECT_EQ(radio->opacity(), 0.45);
    m.setSoloedApp(std::nullopt);
    sync();
    animated.advance(0.25);
    EXPECT_EQ(radio->opacity(), 1.0);

    // Muting fades the icon to its grey copy with the badge in 0.18 s.
    m.toggleAppMute("org.example.Player");
    sync();
    AppMuteButton* icon = row("org.example.Player")->icon();
    EXPECT_EQ(icon->mutedShown(), 0.0);
    animated.advance(0.09);
    EXPECT_NEAR(icon->mutedShown(), easeOut(0.09, 0.18), 0.02);
    animated.advance(0.1);
    EXPECT_EQ(icon->mutedShown(), 1.0);

    // A group chip fades to the fault colours when its group is muted.
    PanelGroupChip* chip = nullptr;
    for (PanelGroupChip* c : p.apps()->chips()) {
        if (c->groupID() == work) chip = c;
    }
    ASSERT_NE(chip, nullptr);
    const QPoint inside(chip->width() - 5, chip->height() / 2);
    m.toggleGroupMute(work);
    sync();
    EXPECT_EQ(chip->mutedShown(), 0.0);
    animated.advance(0.09);
    EXPECT_NEAR(chip->mutedShown(), easeOut(0.09, 0.18), 0.02);
    animated.advance(0.1);
    EXPECT_EQ(chip->mutedShown(), 1.0);
    expectNear(pixel(p, chip, inside),
               over(dark.palette.menu.color(), dark.palette.fault.color(0.14)));
    EXPECT_EQ(FrameClock::shared().subscribers(), 0u);
}

}  // namespace
}  // namespace ondrel::testkit
