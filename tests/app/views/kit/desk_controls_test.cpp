#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include "app/views/kit/desk_fader.h"
#include "app/views/kit/desk_keys.h"
#include "app/views/kit/desk_knob.h"
#include "app/views/kit/desk_meter.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/kit/desk_texts.h"
#include "app/views/kit/wheel_hub.h"
#include "kit_shots.h"

namespace ondrel {
namespace {

using testkit::describe;
using testkit::near;

// The accent hue, however antialiased: clearly greener and bluer than red.
bool accentish(const QColor& c) {
    return c.green() - c.red() > 30 && c.blue() - c.red() > 20;
}

const QColor accent(120, 204, 180);

// A knob wired as its callers wire it: the value goes round through the caller.
struct KnobFixture {
    std::vector<double> changes;
    int ends = 0;
    int resets = 0;
    DeskKnob* knob = nullptr;
    explicit KnobFixture(double value, QWidget* parent = nullptr) {
        DeskKnob::Options options;
        options.span = 500;
        options.lower = -100;
        options.upper = 600;
        options.label = "Delay";
        options.spokenValue = [](double v) { return QString("%1 milliseconds").arg(v); };
        options.change = [this](double v) {
            changes.push_back(v);
            knob->setValue(v);
        };
        options.end = [this] { ++ends; };
        options.reset = [this] { ++resets; };
        knob = new DeskKnob(options, parent);
        knob->setValue(value);
    }
};

// A dark backdrop the gallery draws controls on.
QWidget* backdrop(Qt::LayoutDirection direction) {
    auto* w = new QWidget;
    w->setLayoutDirection(direction);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor(19, 20, 24));
    w->setPalette(p);
    return w;
}

TEST(DeskMeter, SegmentsAndPeakHold) {
    struct Case {
        double height;
        int count;
        double segmentHeight;
    };
    for (const Case& c : {Case{62, 8, 6}, Case{100, 12, 6.5}, Case{30, 8, 2}}) {
        const auto s = DeskMeter::segments(c.height, 6, 0, 0, {120, 204, 180});
        ASSERT_EQ(int(s.size()), c.count) << c.height;
        EXPECT_DOUBLE_EQ(s[0].rect.height(), c.segmentHeight);
        EXPECT_DOUBLE_EQ(s[0].rect.bottom(), c.height);
        EXPECT_NEAR(s.back().rect.top(), 0, 1e-9);
    }
    const auto half = DeskMeter::segments(62, 6, 0.5, 0, {120, 204, 180});
    for (int i = 0; i < 8; ++i) EXPECT_EQ(half[size_t(i)].opacity, i < 4 ? 1.0 : 0.12) << i;
    EXPECT_EQ(half[5].color, (RGB{120, 204, 180}));
    EXPECT_EQ(half[6].color, (RGB{235, 180, 80}));
    EXPECT_EQ(half[7].color, (RGB{235, 180, 80}));  // its centre 0.9375 is not above
    EXPECT_EQ(DeskMeter::segments(200, 6, 0, 0, {}).back().color, (RGB{255, 105, 97}));
    // The peak mark never shows on a lit segment.
    const auto lit = DeskMeter::segments(62, 6, 0.7, 0.6, {120, 204, 180});
    EXPECT_EQ(lit[4].opacity, 1.0);

    // A burst to full scale, then silence: the mark falls one segment about every 0.26 s.
    PeakHold hold;
    DeskMeter::advance(hold, 1.0, 10.0);
    auto marked = [&] {
        const auto s = DeskMeter::segments(62, 6, 0, hold.value, {120, 204, 180});
        for (int i = 0; i < 8; ++i)
            if (s[size_t(i)].opacity == 0.85) return i;
        return -1;
    };
    EXPECT_EQ(marked(), 7);
    DeskMeter::advance(hold, 0, 10.1);
    EXPECT_NEAR(hold.value, 1 - 0.048, 1e-9);
    DeskMeter::advance(hold, 0, 10.27);
    EXPECT_EQ(marked(), 6);
    DeskMeter::advance(hold, 0, 30.0);  // a long gap lowers it by 0.12 only
    EXPECT_NEAR(hold.value, 1 - 0.048 - 0.17 * 0.48 - 0.12, 1e-9);
    DeskMeter::advance(hold, 0.2, 29.0);  // an earlier instant leaves it where it was
    EXPECT_NEAR(hold.value, 1 - 0.048 - 0.17 * 0.48 - 0.12, 1e-9);
    DeskMeter::advance(hold, std::numeric_limits<double>::quiet_NaN(), 29.1);
    EXPECT_LT(hold.value, 1.0);
}

TEST(DeskKeys, SplitWidthsAndLitGradient) {
    struct Case {
        double room;
        SplitWidths widths;
    };
    for (const Case& c : {Case{85, {40, 44}}, Case{71, {33, 37}}, Case{100, {40, 44}},
                          Case{51, {23, 27}}, Case{200, {40, 44}}})
        EXPECT_EQ(DeskSplitKeys::widths(c.room), c.widths) << c.room;
    EXPECT_EQ(liftedQuarter({120, 204, 180}), (RGB{154, 217, 199}));
}

TEST(DeskKeys, ReferenceAndDisabledSyncCannotBePressed) {
    int syncs = 0, eqs = 0;
    DeskSplitKeys keys(
        85, [&] { ++eqs; }, [&] { ++syncs; });
    keys.show();
    QTest::mouseClick(keys.syncKey(), Qt::LeftButton);
    QTest::mouseClick(keys.eqKey(), Qt::LeftButton);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(eqs, 1);
    keys.setState({{232, 132, 96}, true, "EQ", true, true, true, "Sync"});
    EXPECT_EQ(keys.syncKey()->text(), "REF");
    QTest::mouseClick(keys.syncKey(), Qt::LeftButton);
    keys.setState({{232, 132, 96}, false, "EQ", false, true, false, "Sync"});
    EXPECT_EQ(keys.syncKey()->text(), "SYNC");
    QTest::mouseClick(keys.syncKey(), Qt::LeftButton);
    EXPECT_EQ(syncs, 1);
}

TEST(DeskKnob, DragKeysDoubleClickAndAccessibility) {
    KnobFixture f(100);
    f.knob->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.knob));
    const QPoint c = f.knob->square().center().toPoint();

    struct Drag {
        std::vector<std::pair<int, bool>> moves;  // (pixels up from the press, shift)
        double added;
    };
    for (const Drag& d : {Drag{{{7, false}}, 7}, Drag{{{7, true}}, 70},
                          Drag{{{3, false}, {5, true}}, 23}, Drag{{{5, false}, {0, false}}, 0}}) {
        f.knob->setValue(100);
        f.changes.clear();
        const int endsBefore = f.ends;
        QTest::mousePress(f.knob, Qt::LeftButton, {}, c);
        for (const auto& [up, shift] : d.moves) {
            QMouseEvent move(QEvent::MouseMove, QPointF(c.x(), c.y() - up),
                             f.knob->mapToGlobal(QPointF(c.x(), c.y() - up)), Qt::NoButton,
                             Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier);
            QApplication::sendEvent(f.knob, &move);
        }
        QTest::mouseRelease(f.knob, Qt::LeftButton, {}, c - QPoint(0, d.moves.back().first));
        EXPECT_EQ(f.knob->value(), 100 + d.added);
        EXPECT_EQ(f.ends, endsBefore + 1);
    }

    // A click without movement changes nothing; a double click only resets.
    f.changes.clear();
    QTest::mouseClick(f.knob, Qt::LeftButton, {}, c);
    QTest::mouseDClick(f.knob, Qt::LeftButton, {}, c);
    EXPECT_TRUE(f.changes.empty());
    EXPECT_EQ(f.resets, 1);
    // Corners of the square are outside the round knob.
    QTest::mouseDClick(f.knob, Qt::LeftButton, {},
                       f.knob->square().topLeft().toPoint() + QPoint(2, 2));
    EXPECT_EQ(f.resets, 1);

    f.knob->setValue(600);
    f.changes.clear();
    const int ends = f.ends;
    QTest::keyClick(f.knob, Qt::Key_Up);  // at the limit: reports the same value, then ends
    QTest::keyClick(f.knob, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(f.changes, (std::vector<double>{600, 590}));
    EXPECT_EQ(f.ends, ends + 2);
    f.knob->setLayoutDirection(Qt::RightToLeft);
    QTest::keyClick(f.knob, Qt::Key_Right);
    EXPECT_EQ(f.knob->value(), 591);  // never swapped

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.knob);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Dial);
    EXPECT_EQ(a->text(QAccessible::Name), "Delay");
    EXPECT_EQ(a->text(QAccessible::Value), "591 milliseconds");
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(f.knob->value(), 596);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(f.knob->value(), 600);  // clamped
    EXPECT_TRUE(a->actionInterface()->actionNames().contains("Reset"));
    a->actionInterface()->doAction("Reset");
    EXPECT_EQ(f.resets, 2);
}

struct FaderFixture {
    std::vector<double> changes;
    int mutes = 0;
    DeskFader* fader;
    explicit FaderFixture(double value, bool mute = true) {
        DeskFader::Options options;
        options.meters = {[](double) { return 0.5; }, [](double) { return 1.0; }};
        options.label = "Level";
        options.change = [this](double v) {
            changes.push_back(v);
            fader->setValue(v);
        };
        if (mute) options.onMute = [this] { ++mutes; };
        fader = new DeskFader(options);
        fader->resize(80, 224);  // H = 200
        fader->setValue(value);
    }
    ~FaderFixture() { delete fader; }
};

TEST(DeskFader, DragsClicksKeysAndAccessibility) {
    FaderFixture f(0.5);
    f.fader->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.fader));
    const double capY = FaderGeometry::capY(0.5, 224);  // 112
    // Pressing 10 px below the cap and dragging up 30 raises the value by 30 / H.
    QTest::mousePress(f.fader, Qt::LeftButton, {}, QPoint(33, int(capY + 10)));
    EXPECT_TRUE(f.changes.empty());
    QTest::mouseMove(f.fader, QPoint(33, int(capY - 20)));
    QTest::mouseRelease(f.fader, Qt::LeftButton, {}, QPoint(33, int(capY - 20)));
    EXPECT_NEAR(f.fader->value(), 0.5 + 30.0 / 200, 1e-9);
    // A press 13 px from the cap moves its centre under the pointer at once.
    f.fader->setValue(0.5);
    QTest::mouseClick(f.fader, Qt::LeftButton, {}, QPoint(60, int(capY + 13)));
    EXPECT_NEAR(f.fader->value(), 0.5 - 13.0 / 200, 1e-9);
    // Past the ends: 1 once, nothing more.
    f.changes.clear();
    QTest::mousePress(f.fader, Qt::LeftButton, {},
                      QPoint(33, int(FaderGeometry::capY(f.fader->value(), 224))));
    QTest::mouseMove(f.fader, QPoint(33, -40));
    QTest::mouseMove(f.fader, QPoint(33, -80));
    QTest::mouseRelease(f.fader, Qt::LeftButton, {}, QPoint(33, -80));
    EXPECT_EQ(f.changes, std::vector<double>{1.0});

    f.fader->setValue(0.424);
    f.changes.clear();
    QTest::keyClick(f.fader, Qt::Key_Up);
    QTest::keyClick(f.fader, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(f.fader, Qt::Key_M, Qt::ShiftModifier);
    QTest::keyClick(f.fader, Qt::Key_Up, Qt::ControlModifier);
    ASSERT_EQ(f.changes.size(), 2u);
    EXPECT_DOUBLE_EQ(f.changes[0], 0.43);
    EXPECT_DOUBLE_EQ(f.changes[1], 0.33);
    EXPECT_EQ(f.mutes, 1);

    f.fader->setValue(0.98);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.fader);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(f.changes.back(), 1.0);
    EXPECT_EQ(a->text(QAccessible::Value), "0.0 decibels");
}

// Meters lit on a tall fader, then the fader shrinks: the next frames redraw only the blocks
// the short meter has (the lit count it remembers is from the tall one).
TEST(DeskFader, MetersKeepToTheirBlocksAfterAShrink) {
    FrameClock& clock = FrameClock::shared();
    clock.setManual(true, 100);
    FaderFixture f(0.5);
    f.fader->resize(80, 600);
    f.fader->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.fader));
    f.fader->setRunning(true);
    ASSERT_TRUE(clock.subscribed(f.fader));
    clock.advance(0.1);
    f.fader->resize(80, 60);
    clock.advance(0.1);
    f.fader->setRunning(false);
    clock.setManual(false);
}

TEST(DeskFader, WithoutMuteMIsNotAKey) {
    FaderFixture f(0.5, false);
    f.fader->show();
    QTest::keyClick(f.fader, Qt::Key_M);
    EXPECT_TRUE(f.changes.empty());
}

// The wheel over a knob inside a scrolling page turns the knob; elsewhere it scrolls the page,
// and while the page scrolls the knob does not catch it.
TEST(Wheel, KnobInAScrollArea) {
    QScrollArea area;
    area.resize(300, 200);
    auto* page = new QWidget;
    page->setMinimumSize(280, 1000);
    KnobFixture f(100, page);
    f.knob->move(100, 20);
    area.setWidget(page);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QWindow* window = area.windowHandle();

    ulong ms = 100000;
    auto wheel = [&](QPoint inArea, int notches, Qt::ScrollPhase phase = Qt::NoScrollPhase,
                     QPoint pixels = {}) {
        const QPointF local = area.viewport()->mapTo(&area, inArea);
        QWheelEvent event(local, area.mapToGlobal(local), pixels, QPoint(0, notches * 120),
                          Qt::NoButton, Qt::NoModifier, phase, false);
        event.setTimestamp(ms);
        // As the window system delivers it: spontaneous, so that it propagates to the page.
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(window, &event);
    };
    const QPoint onKnob = f.knob->geometry().center();
    wheel(onKnob, 2);
    EXPECT_EQ(f.knob->value(), 102);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
    EXPECT_EQ(f.ends, 0);
    EXPECT_TRUE(testkit::waitFor([&] { return f.ends == 1; }));  // 0.3 s after its last step

    ms += 1000;
    ASSERT_GT(area.verticalScrollBar()->maximum(), 0);
    wheel(QPoint(20, 150), -1);  // beside the knob: the page scrolls
    const int scrolled = area.verticalScrollBar()->value();
    EXPECT_GT(scrolled, 0);
    ms += 100;
    const QPoint knobNow = f.knob->geometry().center() - QPoint(0, scrolled);
    if (knobNow.y() > 0) {
        wheel(knobNow, 1);  // within 0.3 s of the page scrolling: still the page
        EXPECT_EQ(f.knob->value(), 102);
    }

    // Covered by a sheet: the wheel goes to the page.
    area.verticalScrollBar()->setValue(0);
    setWheelCovered(&area, true);
    ms += 1000;
    wheel(onKnob, 1);
    EXPECT_EQ(f.knob->value(), 102);
    setWheelCovered(&area, false);
    // Disabled: the wheel goes to the page too.
    f.knob->setEnabled(false);
    ms += 1000;
    wheel(onKnob, 1);
    EXPECT_EQ(f.knob->value(), 102);
    f.knob->setEnabled(true);
    // A list floating over the knob takes the wheel for itself.
    {
        QScrollArea list(&area);
        list.setGeometry(
            QRect(area.viewport()->mapTo(&area, onKnob) - QPoint(20, 20), QSize(60, 60)));
        auto* rows = new QWidget;
        rows->setMinimumSize(40, 400);
        list.setWidget(rows);
        list.show();
        list.raise();
        ms += 1000;
        wheel(onKnob, 1);
        EXPECT_EQ(f.knob->value(), 102);
    }
    ms += 1000;
    // A trackpad swipe of 25 px up over the knob: 2.5 steps, 104.5 shown rounded.
    wheel(onKnob, 0, Qt::ScrollBegin, QPoint(0, 25));
    EXPECT_EQ(f.knob->value(), 105);
}

// Every desk control in its states, for both reading directions, probed at their geometry.
TEST(Gallery, DeskControls) {
    FrameClock::shared().setManual(true, 50);
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const QString suffix = direction == Qt::LeftToRight ? "ltr" : "rtl";
        QApplication::setLayoutDirection(direction);
        std::unique_ptr<QWidget> root(backdrop(direction));
        auto* row = new QHBoxLayout(root.get());

        KnobFixture empty(0, root.get()), half(250, root.get()), full(500, root.get()),
            dim(250, root.get());
        dim.knob->setDim(true);
        for (auto* k : {empty.knob, half.knob, full.knob, dim.knob}) row->addWidget(k);

        FaderFixture fader(0.5);
        fader.fader->setParent(root.get());
        fader.fader->setLit(true);
        fader.fader->setRunning(true);
        row->addWidget(fader.fader);

        DeskMasterStrip::Options master;
        master.level = [](double) { return 0.7; };
        auto* strip = new DeskMasterStrip(master, root.get());
        strip->setValue(0.5);
        strip->setEqOn(true);
        strip->setRunning(true);
        strip->setFixedHeight(340);
        row->addWidget(strip);

        auto* keys = new QVBoxLayout;
        for (int i = 0; i < 3; ++i) {
            auto* pair = new DeskSplitKeys(85, {}, {}, root.get());
            pair->setState({{232, 132, 96}, i == 1, "EQ", i == 2, i != 0, true, "Sync"});
            keys->addWidget(pair);
        }
        auto* spread = new DeskSpread(root.get());
        spread->setMs(42);
        keys->addWidget(spread);
        keys->addWidget(new DeskAddSlot(direction == Qt::LeftToRight
                                            ? QString("Add\nan app")
                                            : QString::fromUtf8("הוספת\nיישום"),
                                        "Add an app", "plus", root.get()));
        auto* engaged = new DeskAddSlot(
            direction == Qt::LeftToRight ? QString("Add") : QString::fromUtf8("הוספה"),
            "Add an output", "plus", root.get());
        engaged->setActive(true);
        QEnterEvent hoverIn(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(engaged, &hoverIn);
        keys->addWidget(engaged);
        auto* off = new DeskKeyButton("EQ", {120, 204, 180}, QSize(62, 22), root.get());
        keys->addWidget(off);
        row->addLayout(keys);

        root->resize(900, 380);
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        fader.fader->setFixedHeight(224);
        root->layout()->activate();
        FrameClock::shared().advance(0.1);
        const QImage shot = testkit::shoot(*root, "desk-" + suffix);

        // Knob arc: half way lights the top-left, not the top-right; empty lights nothing.
        auto knobProbe = [&](DeskKnob* k, double degreesFromTop) {
            const QRectF s = k->square();
            const double r = s.width() / 2 - KnobGeometry::trackInset;
            const double a = (degreesFromTop - 90) * M_PI / 180;
            const QPoint p = k->mapTo(
                root.get(), (s.center() + QPointF(r * std::cos(a), r * std::sin(a))).toPoint());
            return shot.pixelColor(p);
        };
        EXPECT_TRUE(accentish(knobProbe(half.knob, -45))) << describe(knobProbe(half.knob, -45));
        EXPECT_FALSE(accentish(knobProbe(half.knob, 45))) << describe(knobProbe(half.knob, 45));
        EXPECT_TRUE(accentish(knobProbe(full.knob, 120))) << describe(knobProbe(full.knob, 120));
        EXPECT_FALSE(accentish(knobProbe(empty.knob, -100)));
        EXPECT_FALSE(accentish(knobProbe(dim.knob, -45))) << "dim draws ink";

        // Fader cap at y(0.5), its lit line in the strip colour; meters lit below half.
        const QPoint capLine =
            fader.fader->mapTo(root.get(), QPoint(33, int(FaderGeometry::capY(0.5, 224))));
        EXPECT_TRUE(near(shot.pixelColor(capLine), accent, 50))
            << describe(shot.pixelColor(capLine));
        const QPoint capBody = capLine + QPoint(0, -7);
        EXPECT_GT(shot.pixelColor(capBody).red(), 50) << describe(shot.pixelColor(capBody));
        const QPoint bottomSegment = fader.fader->mapTo(root.get(), QPoint(57, 224 - 12 - 3));
        EXPECT_TRUE(near(shot.pixelColor(bottomSegment), accent, 40))
            << describe(shot.pixelColor(bottomSegment));
        const QPoint upperSegment = fader.fader->mapTo(root.get(), QPoint(57, 12 + 40));
        EXPECT_LT(shot.pixelColor(upperSegment).green(), 80)
            << describe(shot.pixelColor(upperSegment));
        const QPoint fullMeter = fader.fader->mapTo(root.get(), QPoint(66, 12 + 3));
        EXPECT_GT(shot.pixelColor(fullMeter).red(), 200) << "the top segment is red";

        // The master strip's shadow falls toward the leading side.
        EXPECT_EQ(strip->shadowOffset(), direction == Qt::LeftToRight ? -8 : 8);
        const QPoint stripMid = strip->mapTo(root.get(), QPoint(strip->width() / 2, 200));
        const int leftDark =
            shot.pixelColor(stripMid - QPoint(strip->width() / 2 - 1, 0)).lightness();
        const int rightDark =
            shot.pixelColor(stripMid + QPoint(strip->width() / 2 - 1, 0)).lightness();
        if (direction == Qt::LeftToRight)
            EXPECT_LT(leftDark, rightDark);
        else
            EXPECT_GT(leftDark, rightDark);
        EXPECT_EQ(strip->levelText(),
                  direction == Qt::LeftToRight
                      ? QString(QChar(0x2212)) + "6.0"
                      : QChar(0x2066) + QString(QChar(0x2212)) + "6.0" + QChar(0x2069));
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
    FrameClock::shared().setManual(false);
}

TEST(DeskMasterStripAccessibility, TitleAndReadoutAreNotRead) {
    DeskMasterStrip::Options options;
    options.level = [](double) { return 0.0; };
    DeskMasterStrip strip(options);
    strip.setValue(0.5);
    strip.show();
    int hidden = 0;
    for (QLabel* label : strip.findChildren<QLabel*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(a, nullptr);
        const bool decoration = label->text() == "MASTER" || label->text() == strip.levelText();
        EXPECT_EQ(a->state().invisible, decoration) << label->text().toStdString();
        if (decoration) {
            EXPECT_TRUE(a->text(QAccessible::Name).isEmpty()) << label->text().toStdString();
            ++hidden;
        }
    }
    EXPECT_EQ(hidden, 2);
}

// The middle content follows the key's drawn edge and the fader stands 10 px under it, so a
// label in the middle never runs into the fader's cap at full volume.
TEST(DeskMasterStripLayout, MiddleSitsUnderTheKeyAndAboveTheFader) {
    DeskMasterStrip::Options options;
    options.level = [](double) { return 0.0; };
    DeskMasterStrip strip(options);
    auto* middle = new QLabel(QStringLiteral("OFF"));
    strip.setMiddle(middle);
    strip.resize(strip.width(), 480);
    strip.show();
    QApplication::processEvents();
    const int keyBottom = strip.eqKey()->geometry().bottom() + 1 - 14;  // less its glow room
    EXPECT_EQ(middle->geometry().top(), keyBottom);
    EXPECT_EQ(strip.fader()->geometry().top(), middle->geometry().bottom() + 1 + 10);
}

}  // namespace
}  // namespace ondrel
