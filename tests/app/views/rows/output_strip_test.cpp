// The output strip offscreen over a real model: its looks in each state (screenshots under
// <build>/screenshots/main_window/ checked by pixel probes), the chip's clicks, the fader's
// unmute, renaming, carrying and names from outside shown as plain text.

#include "app/views/rows/output_strip.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "../kit/kit_shots.h"
#include "app/views/kit/desk_fader.h"
#include "app/views/kit/desk_keys.h"
#include "app/views/kit/desk_knob.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/rows/context_menu_host.h"
#include "app/views/rows/rename_request.h"
#include "app/views/rows/strip_parts.h"
#include "strip_world.h"
#include "uikit/motion.h"

namespace ondrel::testkit {
namespace {

const QColor kBackdrop(20, 20, 24);

QImage shootStrip(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage();
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/main_window");
    QDir().mkpath(folder);
    image.save(folder + "/" + name + ".png");
    return image;
}

// `over` at `alpha` on the backdrop.
QColor over(const QColor& top, double alpha) {
    auto mix = [alpha](int a, int b) { return int(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), kBackdrop.red()), mix(top.green(), kBackdrop.green()),
                  mix(top.blue(), kBackdrop.blue()));
}

class StripView : public StripWorld {
  protected:
    // A strip per row on a dark host, the way the console lays them side by side.
    void build(std::optional<int> reference = std::nullopt, std::optional<int> solo = std::nullopt,
               bool carry = true) {
        host = std::make_unique<QWidget>();
        host->setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, kBackdrop);
        host->setPalette(palette);
        strips.clear();
        for (int slot = 0; slot < int(model->rows().size()); ++slot) {
            OutputStrip::Carry hooks;
            if (carry) {
                hooks.onDrag = [this](QPoint at) { drags.push_back(at); };
                hooks.onDrop = [this](QPoint at) { drops.push_back(at); };
            }
            auto* strip =
                new OutputStrip(*model, {slot, reference, solo}, 96, renaming, hooks, host.get());
            strip->setGeometry(slot * 96, 0, 96, 470);
            strips.push_back(strip);
        }
        host->resize(int(strips.size()) * 96, 470);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    // The chip's fill, probed beside the glyph inside the circle.
    QColor chipFill(int index, const QImage& image) {
        QAbstractButton* chip = strips[size_t(index)]->chip();
        const QPoint centre = chip->mapTo(host.get(), chip->rect().center());
        return image.pixelColor(centre + QPoint(12, 0));
    }

    RenameRequest renaming;
    std::unique_ptr<QWidget> host;
    std::vector<OutputStrip*> strips;
    std::vector<QPoint> drags, drops;
};

TEST_F(StripView, StatesLookTheirPart) {
    makeRows({"speakers", "usb", "gone"});
    startSending();
    model->toggleMuted(1);
    build(0, std::nullopt);
    QImage image = shootStrip(*host, "strips_reference_muted_missing");
    // A live chip: the hue at 0.16; a muted one: fault red at 0.16.
    const RGB hue0 = Desk::theme().hue(model->rows()[0].hue);
    EXPECT_TRUE(near(chipFill(0, image), over(hue0.color(), 0.16), 4));
    EXPECT_TRUE(near(chipFill(1, image), over(QColor(255, 105, 97), 0.16), 4));
    EXPECT_EQ(strips[1]->volumeReadout()->text(), "\u2212\u221E");
    EXPECT_EQ(strips[0]->statusLine()->text(), "REFERENCE");
    EXPECT_DOUBLE_EQ(strips[2]->column()->shownOpacity(), 0.55);
    EXPECT_EQ(strips[2]->statusLine()->text(), "DISCONNECTED");

    // Soloing the first: the others fade to 0.36; its chip gets a rim in the hue.
    model->toggleSolo(0);
    for (int slot = 0; slot < 3; ++slot) strips[size_t(slot)]->setPlace({slot, 0, 0});
    image = shootStrip(*host, "strips_soloed");
    EXPECT_DOUBLE_EQ(strips[1]->column()->shownOpacity(), 0.36);
    EXPECT_DOUBLE_EQ(strips[0]->column()->shownOpacity(), 1.0);
    QAbstractButton* chip = strips[0]->chip();
    const QPoint rim =
        chip->mapTo(host.get(), chip->rect().center()) + QPoint(0, -StripChip::side / 2 + 1);
    EXPECT_TRUE(near(image.pixelColor(rim), hue0.color(), 40));
}

// Parts keep their drawing between frames; each change to a row shows at the next paint, on its
// own strip only.
TEST_F(StripView, ChangesShowAtTheNextPaint) {
    makeRows();
    startSending();
    build();
    auto area = [this](QWidget* part, const QImage& image) {
        return image.copy(QRect(part->mapTo(host.get(), QPoint(0, 0)), part->size()));
    };
    const QImage before = shootStrip(*host, "strip_before_change");
    model->rename(0, "Kitchen");
    model->setDelay(0, -40);
    model->setVolume(0, 0.5);
    model->toggleMuted(0);
    const QImage after = shootStrip(*host, "strip_after_change");
    const OutputStrip& changed = *strips[0];
    const std::vector<std::pair<const char*, QWidget*>> parts = {
        {"chip", changed.chip()},           {"name", changed.nameLabel()},
        {"knob", changed.knob()},           {"delay", changed.delayReadout()},
        {"status", changed.statusLine()},   {"fader", changed.fader()},
        {"volume", changed.volumeReadout()}};
    for (const auto& [name, part] : parts) EXPECT_NE(area(part, before), area(part, after)) << name;
    const OutputStrip& other = *strips[1];
    const std::vector<std::pair<const char*, QWidget*>> others = {
        {"chip", other.chip()}, {"name", other.nameLabel()}, {"knob", other.knob()}};
    for (const auto& [name, part] : others)
        EXPECT_EQ(area(part, before), area(part, after)) << name;
}

TEST_F(StripView, HeldRowShowsThePillAndReconnects) {
    makeRows();
    startSending();
    edit(1, [](RowState& r) { r.heldAfterRestart = true; });
    build();
    const QImage image = shootStrip(*host, "strip_held_pill");
    QAbstractButton* pill = strips[1]->reconnectPill();
    ASSERT_TRUE(pill->isVisible());
    EXPECT_FALSE(strips[0]->reconnectPill()->isVisible());
    EXPECT_DOUBLE_EQ(strips[1]->column()->shownOpacity(), 0.4);
    EXPECT_EQ(strips[1]->statusLine()->text(), "NOT CONNECTED");
    // The pill covers the keys, drawn on its dark capsule.
    const QRect keys(strips[1]->keys()->mapTo(host.get(), QPoint(0, 0)), strips[1]->keys()->size());
    EXPECT_TRUE(pill->geometry().translated(strips[1]->pos()).contains(keys.center()));
    const QColor capsule = image.pixelColor(pill->mapTo(host.get(), QPoint(pill->width() / 2, 4)));
    EXPECT_TRUE(near(capsule, QColor(23, 23, 27), 8));
    QTest::mouseClick(pill, Qt::LeftButton);
    EXPECT_FALSE(model->rows()[1].heldAfterRestart);
    EXPECT_FALSE(pill->isVisible());
}

// The pill's width is measured once for its text, and again when the text changes.
TEST(ReconnectPillSize, FollowsItsText) {
    ReconnectPill pill;
    const QSize first = pill.sizeHint();
    EXPECT_EQ(pill.sizeHint(), first);
    pill.setText(pill.text() + pill.text());
    EXPECT_GT(pill.sizeHint().width(), first.width() + 20);
    EXPECT_EQ(pill.sizeHint().height(), first.height());
}

TEST_F(StripView, ChipClicksMuteAndRightClicksSolo) {
    makeRows();
    build();
    QAbstractButton* chip = strips[0]->chip();
    const QPoint centre = chip->rect().center();
    QTest::mouseClick(chip, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(model->rows()[0].muted);
    QTest::mouseClick(chip, Qt::LeftButton, {}, centre);
    EXPECT_FALSE(model->rows()[0].muted);
    QTest::mouseClick(chip, Qt::RightButton, {}, centre);
    EXPECT_TRUE(model->isSoloed(0));
    EXPECT_TRUE(model->rows()[1].muted);
    QTest::mouseClick(chip, Qt::LeftButton, Qt::ControlModifier, centre);
    EXPECT_FALSE(model->rows()[1].muted);
    // A corner of the chip's square is outside the circle: nothing happens.
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_FALSE(model->rows()[0].muted);
}

// A screen reader solos from the console as a right click does: the chip offers "Hear only
// this", then "Hear the others again" while its output is soloed.
TEST_F(StripView, TheChipOffersSoloToAssistiveTechnologies) {
    makeRows();
    build();
    auto actionsOf = [](QWidget* widget) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
        EXPECT_NE(element, nullptr);
        return element ? element->actionInterface() : nullptr;
    };
    QAccessibleActionInterface* actions = actionsOf(strips[0]->chip());
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains("Hear only this"));
    actions->doAction("Hear only this");
    EXPECT_TRUE(model->isSoloed(0));
    EXPECT_TRUE(model->rows()[1].muted);
    settle();
    actions = actionsOf(strips[0]->chip());
    EXPECT_TRUE(actions->actionNames().contains("Hear the others again"));
    actions->doAction("Hear the others again");
    EXPECT_FALSE(model->isSoloed(0));
    EXPECT_FALSE(model->rows()[1].muted);
}

TEST_F(StripView, FaderOfAMutedRowUnmutesFirst) {
    makeRows();
    build();
    model->toggleSolo(0);  // row 1 muted by the solo
    ASSERT_TRUE(model->preSolo());
    DeskFader* fader = strips[1]->fader();
    fader->setFocus();
    QTest::keyClick(fader, Qt::Key_Down);
    EXPECT_FALSE(model->rows()[1].muted);
    EXPECT_FALSE(model->preSolo());
    EXPECT_LT(model->rows()[1].volume, 1.0);
}

// What assistive technology reads and does: each control names the output, and its actions
// reach the model as the pointer's would.
TEST_F(StripView, AssistiveNamesAndActionsReachTheRow) {
    makeRows();
    edit(0, [](RowState& r) { r.streamLatencyMs = 120; });
    build();
    OutputStrip& strip = *strips[0];
    struct Control {
        QWidget* widget;
        QAccessible::Role role;
        const char* name;
    };
    for (const Control& c : {Control{strip.chip(), QAccessible::Button, "Mute Speakers"},
                             Control{strip.knob(), QAccessible::Dial, "Speakers delay"},
                             Control{strip.fader(), QAccessible::Slider, "Speakers volume"}}) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), c.role);
        EXPECT_EQ(a->text(QAccessible::Name), c.name);
        ASSERT_NE(a->actionInterface(), nullptr);
    }
    QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(strip.chip());
    // A button's press action clicks on the next turns of the loop.
    chip->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->rows()[0].muted; }));
    EXPECT_EQ(chip->text(QAccessible::Name), "Unmute Speakers");
    chip->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->rows()[0].muted; }));

    QAccessibleInterface* knob = QAccessible::queryAccessibleInterface(strip.knob());
    EXPECT_EQ(knob->text(QAccessible::Value), "120 milliseconds");
    knob->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_LT(model->rows()[0].delayMs, 0) << "more shown delay is less of the row's own";
    knob->actionInterface()->doAction("Reset");
    EXPECT_DOUBLE_EQ(model->rows()[0].delayMs, 0);

    QAccessibleInterface* fader = QAccessible::queryAccessibleInterface(strip.fader());
    fader->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_LT(model->rows()[0].volume, 1.0);
}

TEST_F(StripView, KnobSetsTheShownDelayAndDoubleClickResets) {
    makeRows();
    edit(0, [](RowState& r) {
        r.streamLatencyMs = 120;
        r.measuredLatencyMs = 30;
    });
    build();
    DeskKnob* knob = strips[0]->knob();
    EXPECT_EQ(knob->value(), 150);
    EXPECT_EQ(strips[0]->delayReadout()->number(), "150");
    knob->setFocus();
    QTest::keyClick(knob, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(model->rows()[0].delayMs, -10);
    EXPECT_EQ(strips[0]->delayReadout()->number(), "160");
    QTest::mouseDClick(knob, Qt::LeftButton, {}, knob->square().center().toPoint());
    EXPECT_DOUBLE_EQ(model->rows()[0].delayMs, 0);
}

TEST_F(StripView, RenameByReturnEscapeAndFocusLoss) {
    makeRows();
    build();
    OutputStrip& strip = *strips[0];
    const std::string own = model->rowName(0);

    strip.beginRename();
    EXPECT_EQ(renaming.id(), model->rows()[0].id);
    ASSERT_TRUE(waitFor([&] { return strip.nameField()->hasFocus(); }));
    strip.nameField()->setText("Kitchen");
    QTest::keyClick(strip.nameField(), Qt::Key_Return);
    EXPECT_EQ(model->rowName(0), "Kitchen");
    EXPECT_FALSE(strip.renaming());
    EXPECT_FALSE(renaming.id());

    // Escape keeps the name.
    strip.beginRename();
    ASSERT_TRUE(waitFor([&] { return strip.nameField()->hasFocus(); }));
    strip.nameField()->setText("Hall");
    QTest::keyClick(strip.nameField(), Qt::Key_Escape);
    EXPECT_EQ(model->rowName(0), "Kitchen");

    // The window's request starts it; focus moving elsewhere stores the text. The own name
    // clears the custom one.
    renaming.set(model->rows()[0].id);
    ASSERT_TRUE(waitFor([&] { return strip.nameField()->hasFocus(); }));
    EXPECT_TRUE(strip.renaming());
    EXPECT_FALSE(strip.carriable());
    strip.nameField()->setText(QString::fromStdString(own));
    strips[1]->knob()->setFocus();
    EXPECT_FALSE(strip.renaming());
    EXPECT_FALSE(model->isRenamed(0));
}

TEST_F(StripView, CarryStartsAfterSixPixelsAndNeverClicksTheChip) {
    makeRows();
    build();
    QAbstractButton* chip = strips[0]->chip();
    const QPoint centre = chip->rect().center();
    QTest::mousePress(chip, Qt::LeftButton, {}, centre);
    QTest::mouseMove(chip, centre + QPoint(5, 0));
    EXPECT_TRUE(drags.empty());
    QTest::mouseMove(chip, centre + QPoint(7, 0));
    EXPECT_EQ(drags.size(), 1u);
    QTest::mouseRelease(chip, Qt::LeftButton, {}, centre + QPoint(7, 0));
    EXPECT_EQ(drops.size(), 1u);
    EXPECT_FALSE(model->rows()[0].muted);
    EXPECT_TRUE(strips[0]->handle()->isVisible());
}

TEST_F(StripView, OneRowCannotBeCarried) {
    makeRows({"speakers"});
    build();
    EXPECT_FALSE(strips[0]->carriable());
    EXPECT_FALSE(strips[0]->handle()->isVisible());
    QAbstractButton* chip = strips[0]->chip();
    QTest::mousePress(chip, Qt::LeftButton, {}, chip->rect().center());
    QTest::mouseMove(chip, chip->rect().center() + QPoint(20, 0));
    QTest::mouseRelease(chip, Qt::LeftButton, {}, chip->rect().center() + QPoint(20, 0));
    EXPECT_TRUE(drags.empty());
}

TEST_F(StripView, OutsideNamesArePlainText) {
    makeRows();
    model->rename(0, "<b>x</b> & y");
    build();
    shootStrip(*host, "strip_markup_name");
    QLabel* name = strips[0]->nameLabel();
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(name->text().startsWith("<b>x"));
    // Tooltips are rich text in Qt: the name is escaped there.
    EXPECT_TRUE(strips[0]->chip()->toolTip().contains("&lt;b&gt;x&lt;/b&gt; &amp; y"));
    EXPECT_EQ(strips[0]->chip()->accessibleName(), "Mute <b>x</b> & y");
}

// The strip's decorations are kept from assistive technologies rather than read with no name:
// the caption, both readouts (the knob and the fader speak them) and the carry handle.
TEST_F(StripView, CaptionReadoutsAndHandleAreHiddenFromAssistiveTechnologies) {
    makeRows();
    build();
    OutputStrip& strip = *strips[0];
    QWidget* caption = nullptr;
    for (QLabel* label : strip.findChildren<QLabel*>())
        if (label->text() == "DELAY") caption = label;
    ASSERT_NE(caption, nullptr);
    for (QWidget* decoration : {caption, static_cast<QWidget*>(strip.delayReadout()),
                                static_cast<QWidget*>(strip.volumeReadout()), strip.handle()}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(decoration);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->state().invisible) << decoration->metaObject()->className();
        EXPECT_TRUE(a->text(QAccessible::Name).isEmpty());
    }
}

// Motion on, on a frame clock the test moves; with reduced motion each change jumps.
class StripMotion : public StripView {
  protected:
    StripMotion() {
        qputenv("ONDREL_ANIMATIONS", "on");
        kitValues().reduceMotion = false;
        FrameClock::shared().setManual(true, 700);
    }
    ~StripMotion() override {
        FrameClock::shared().setManual(false);
        kitValues().reduceMotion = true;
        qputenv("ONDREL_ANIMATIONS", "off");
    }
    static void frames(double seconds) {
        FrameClock::shared().advance(seconds);
        QApplication::processEvents();
    }
};

TEST_F(StripMotion, MuteSoloHoverMenuAndPillEaseAndThePressSprings) {
    makeRows();
    edit(1, [](RowState& r) { r.heldAfterRestart = true; });
    build();
    OutputStrip& strip = *strips[0];
    auto* chip = static_cast<StripChip*>(strip.chip());
    // The second strip, away from where the offscreen pointer rests.
    OutputStrip& other = *strips[1];
    auto* handle = static_cast<StripHandle*>(other.handle());
    auto* pill = static_cast<ReconnectPill*>(strips[1]->reconnectPill());
    struct Change {
        const char* what;
        std::function<void()> start;
        std::function<double()> amount;  // 0 … 1 along the change
        double seconds;
    };
    const std::vector<Change> changes = {
        {"mute", [&] { model->toggleMuted(0); }, [&] { return chip->changeAmount(); }, 0.2},
        {"solo", [&] { model->toggleSolo(0); }, [&] { return chip->changeAmount(); }, 0.2},
        {"hover", [&] { QTest::mouseMove(&other, QPoint(48, 200)); },
         [&] { return handle->capsuleAmount(); }, 0.15},
        {"menu",
         [&] {
             strip.menuHost()->open(strip.mapToGlobal(QPoint(48, 300)));
             QApplication::processEvents();
         },
         [&] { return strip.menuHighlight(); }, 0.15},
        {"pill leaves", [&] { model->reconnectHeld(1); }, [&] { return 1 - pill->presence(); },
         0.2},
    };
    for (bool reduced : {false, true}) {
        kitValues().reduceMotion = reduced;
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.what) + (reduced ? ", reduced motion" : ""));
            change.start();
            settle();
            if (reduced) {
                EXPECT_DOUBLE_EQ(change.amount(), 1);
                continue;
            }
            EXPECT_LT(change.amount(), 0.05) << "jumped";
            frames(change.seconds / 2);
            // Eased out: past the middle at half time, not yet there.
            EXPECT_GT(change.amount(), 0.5);
            EXPECT_LT(change.amount(), 1);
            if (std::string(change.what) == "pill leaves") shootStrip(*host, "strip_pill_leaving");
            frames(change.seconds / 2 + 0.02);
            EXPECT_DOUBLE_EQ(change.amount(), 1);
        }
        // Back to the start for the run with reduced motion.
        if (QMenu* menu = strip.menuHost()->menu()) menu->close();
        QTest::mouseMove(host.get(), QPoint(20, 460));
        model->toggleSolo(0);
        model->toggleMuted(0);
        edit(1, [](RowState& r) { r.heldAfterRestart = true; });
        frames(0.5);
        ASSERT_TRUE(pill->isVisible());
        EXPECT_DOUBLE_EQ(pill->presence(), 1);
    }
    kitValues().reduceMotion = false;
    // The pill shrinks from full size toward 0.94 as it fades, and is hidden once gone.
    model->reconnectHeld(1);
    settle();
    frames(0.1);
    EXPECT_TRUE(pill->isVisible());
    EXPECT_GT(pill->presence(), 0);
    frames(0.12);
    EXPECT_FALSE(pill->isVisible());

    // The press springs in to 0.92 and back, overshooting on the way (damping 0.6).
    const QPoint centre = chip->rect().center();
    QTest::mousePress(chip, Qt::LeftButton, {}, centre);
    frames(1.0 / 60);
    EXPECT_LT(chip->pressScale(), 1);
    EXPECT_GT(chip->pressScale(), 0.92);
    double lowest = 1;
    for (int i = 0; i < 30; ++i) {
        frames(1.0 / 60);
        lowest = std::min(lowest, chip->pressScale());
    }
    EXPECT_LT(lowest, 0.92);
    EXPECT_NEAR(chip->pressScale(), 0.92, 0.005);
    QTest::mouseRelease(chip, Qt::LeftButton, {}, centre);
    frames(1.0);
    EXPECT_DOUBLE_EQ(chip->pressScale(), 1);
    kitValues().reduceMotion = true;
    QTest::mousePress(chip, Qt::LeftButton, {}, centre);
    EXPECT_DOUBLE_EQ(chip->pressScale(), 0.92);
    QTest::mouseRelease(chip, Qt::LeftButton, {}, centre);
    EXPECT_DOUBLE_EQ(chip->pressScale(), 1);
}

// A strip's meter is drawn again only when what it shows changes (a steady level takes no
// paints), and takes no frames while its window is minimised.
TEST(StripMeterPaints, OnlyWhenWhatItShowsChangesAndNotWhileMinimised) {
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    FrameClock& clock = FrameClock::shared();
    double level = 0.5;
    QWidget window;
    window.resize(20, 200);
    auto* meter = new StripMeter([&](double) { return level; }, &window);
    meter->setGeometry(0, 0, 8, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    meter->installEventFilter(&counter);
    clock.setManual(true, 100);
    meter->setRunning(true);
    const auto framesPainted = [&](int frames) {
        QCoreApplication::processEvents();
        const int before = counter.paints;
        for (int i = 0; i < frames; ++i) {
            clock.advance(1.0 / 60);
            QCoreApplication::processEvents();
        }
        return counter.paints - before;
    };
    framesPainted(2);  // the level comes up
    EXPECT_EQ(framesPainted(30), 0);
    level = 0.9;
    EXPECT_GE(framesPainted(1), 1);
    EXPECT_EQ(framesPainted(30), 0);  // the peak holds at the level

    window.showMinimized();
    const double now = clock.now();
    clock.setManual(false);
    EXPECT_FALSE(clock.running());
    clock.setManual(true, now);
    meter->setRunning(false);
    clock.setManual(false);
}

}  // namespace
}  // namespace ondrel::testkit
