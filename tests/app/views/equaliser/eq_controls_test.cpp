// The equaliser sheet's small controls and arithmetic: what a typed number commits, the shown
// text, scrubbing, the readout's clicks, drags and double clicks, the centred track, the curve's
// scale and a handle drag's step, and the preamp text.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <vector>

#include "../kit/kit_shots.h"
#include "../sheets/main_shots.h"
#include "app/views/equaliser/centred_track.h"
#include "app/views/equaliser/eq_curve.h"
#include "app/views/equaliser/eq_number.h"
#include "app/views/equaliser/eq_words.h"

namespace ondrel::testkit {
namespace {

TEST(EQNumberText, OnlyAWholeFiniteNumberCommits) {
    struct Case {
        const char* typed;
        std::optional<double> committed;
    };
    const Case cases[] = {
        {"12", 12},
        {"-6", -6},
        {"\u22126", -6},
        {"  -6\t", -6},
        {"\u00a0\u2212 6", std::nullopt},  // a blank between sign and digits is not a number
        {"\u2003\u22126\u202f", -6},       // every horizontal blank around it is trimmed
        {"+3", 3},
        {"2.5", 2.5},
        {".5", 0.5},
        {"1e3", 1000},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"1e999", std::nullopt},
        {"1,5", std::nullopt},
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+-3", std::nullopt},
        {"++3", std::nullopt},
        {"0x10", std::nullopt},
        {"6\n", std::nullopt},  // line breaks are not trimmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(parseEQNumber(c.typed), c.committed);
    }
}

TEST(EQNumberText, ShownTextRoundsAsItsDecimalsSay) {
    struct Case {
        double value;
        int decimals;
        bool enabled;
        QString shown;
    };
    const Case cases[] = {
        {1800, 0, true, "1800"}, {-2.5, 0, true, "-3"},    {2.5, 0, true, "3"},
        {-2.5, 1, true, "-2.5"}, {0.707, 2, true, "0.71"}, {3, 1, true, "3.0"},
        {3, 1, false, "\u2014"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        EXPECT_EQ(eqNumberText(c.value, c.decimals, c.enabled), c.shown);
    }
}

TEST(EQNumberScrub, LogarithmicMultipliesLinearAddsAndBothStopAtTheRange) {
    struct Case {
        double start, dx;
        bool logarithmic;
        ClosedRange range;
        double reported;
    };
    const Case cases[] = {
        {100, 220, true, EQBand::frequencyRange, 1000},
        {100, -220, true, ClosedRange{1, 100000}, 10},
        {100, 2000, true, EQBand::frequencyRange, 20000},
        {100, -2000, true, EQBand::frequencyRange, 20},
        {0, 25, false, EQBand::gainRange, 3},
        {0, -1000, false, EQBand::gainRange, -24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        EXPECT_NEAR(scrubbedValue(c.start, c.dx, c.logarithmic, c.range), c.reported, 1e-9);
    }
}

class ReadoutTest : public ::testing::Test {
  protected:
    ReadoutTest() {
        number.setValue(100, 1000, true);
        number.setChange([this](double v) { reported.push_back(v); });
        number.show();
        QApplication::processEvents();
    }
    void typeAndCommit(const QString& typed, bool byReturn) {
        click(&number, {42, 30});
        ASSERT_TRUE(waitFor([&] { return number.field()->hasFocus(); }));
        EXPECT_EQ(number.field()->selectedText(), number.text()) << "the first key replaces it";
        number.field()->insert(typed);
        if (byReturn) {
            QTest::keyClick(number.field(), Qt::Key_Return);
        } else {
            number.field()->clearFocus();
        }
    }
    EQNumber number{{"Centre", "Hz", EQBand::frequencyRange, true, 0}, Theme{}};
    std::vector<double> reported;
};

TEST_F(ReadoutTest, AClickOpensTheFieldAndReturnOrFocusLossCommitsOnce) {
    EXPECT_EQ(number.label(), "Centre (Hz)");
    typeAndCommit("12", true);
    EXPECT_EQ(reported, std::vector<double>{20}) << "clamped into the range";
    EXPECT_FALSE(number.editing());
    EXPECT_FALSE(number.field()->isVisible());

    reported.clear();
    typeAndCommit(QString::fromUtf8("\u2212 5"), false);
    EXPECT_TRUE(reported.empty()) << "not a number: nothing changes";
    typeAndCommit("nan", true);
    typeAndCommit("1,5", true);
    EXPECT_TRUE(reported.empty());
    typeAndCommit("500", false);
    EXPECT_EQ(reported, std::vector<double>{500}) << "focus loss commits";
}

TEST_F(ReadoutTest, EscapeCancelsAndTheFocusLossAfterItCommitsNothing) {
    click(&number, {42, 30});
    ASSERT_TRUE(waitFor([&] { return number.field()->hasFocus(); }));
    QTest::keyClicks(number.field(), "700");
    QTest::keyClick(number.field(), Qt::Key_Escape);
    number.field()->clearFocus();
    QApplication::processEvents();
    EXPECT_TRUE(reported.empty());
    EXPECT_FALSE(number.editing());
}

TEST_F(ReadoutTest, ScrubbingStartsPastThreePixelsFromTheWholeMove) {
    mouse(&number, QEvent::MouseButtonPress, {40, 30});
    mouse(&number, QEvent::MouseMove, {43, 30});
    EXPECT_TRUE(reported.empty());
    mouse(&number, QEvent::MouseMove, {44, 30});
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NEAR(reported[0], 100 * std::pow(10.0, 4 / 220.0), 1e-9);
    mouse(&number, QEvent::MouseMove, {40, 30});
    EXPECT_NEAR(reported.back(), 100, 1e-9) << "back at the start gives the start value";
    mouse(&number, QEvent::MouseButtonRelease, {40, 30});
    EXPECT_FALSE(number.editing()) << "a scrub is not a click";
}

TEST_F(ReadoutTest, ADoubleClickRestoresTheDefaultEvenWhenDisabled) {
    doubleClick(&number, {42, 30});
    EXPECT_EQ(reported, std::vector<double>{1000});
    EXPECT_FALSE(number.editing()) << "the readout, not the field, is on screen";

    reported.clear();
    number.setValue(3, 0, false);
    EXPECT_EQ(number.text(), "\u2014");
    click(&number, {42, 30});
    mouse(&number, QEvent::MouseButtonPress, {40, 30});
    mouse(&number, QEvent::MouseMove, {90, 30});
    mouse(&number, QEvent::MouseButtonRelease, {90, 30});
    EXPECT_TRUE(reported.empty()) << "no scrub, no typing";
    EXPECT_FALSE(number.editing());
    doubleClick(&number, {42, 30});
    EXPECT_EQ(reported, std::vector<double>{20}) << "the default, clamped into the range";
    const QImage shot = shootMain(number, "eq-readout-disabled");
    EXPECT_FALSE(shot.isNull());
}

TEST(CentredTrackTest, SnapsToWholeStepsAndToZeroNearTheMiddle) {
    const double width = 150;
    const ClosedRange range = EQSettings::preampRange;
    // The pointer x at which the track's value would be v before snapping.
    const auto at = [&](double v) { return 8 + width * (v - range.lower) / 48; };
    struct Case {
        double raw;
        double written;
    };
    const Case cases[] = {{0, 0},     {-0.79, 0}, {0.79, 0}, {0.8, 1},  {2.5, 3},
                          {-2.5, -3}, {-40, -24}, {40, 24},  {23.6, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(centredTrackValue(at(c.raw), width, range), c.written);
    }

    std::vector<double> written;
    CentredTrack track(width, range, QColor(120, 204, 180), Theme{});
    track.setWrite([&](double v) { written.push_back(v); });
    track.show();
    click(&track, {at(12), 10});
    doubleClick(&track, {at(12), 10});
    EXPECT_EQ(written, (std::vector<double>{12, 12, 0})) << "a press moves; a double tap zeros";

    track.setValue(0);
    EXPECT_EQ(track.fillRect().width(), 0);
    track.setValue(-24);
    EXPECT_EQ(track.fillRect(), QRectF(8, 7, 75, 6)) << "the left half";
    track.setValue(24);
    EXPECT_EQ(track.fillRect(), QRectF(83, 7, 75, 6)) << "the right half";
}

TEST(CurveScaleTest, TheSpanFollowsTheLargestGainOfAnyKind) {
    struct Case {
        const char* name;
        EQKind kind;
        double gain;
        double span;
    };
    const Case cases[] = {
        {"flat", EQKind::peak, 0, 15},
        {"12 dB", EQKind::peak, 12, 15},
        {"13 dB", EQKind::peak, 13, 18},
        {"-19 dB", EQKind::peak, -19, 24},
        {"a low pass's gain", EQKind::lowPass, 20, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EQSettings eq = EQSettings::flat();
        eq.bands[2].kind = c.kind;
        eq.bands[2].gainDb = c.gain;
        EXPECT_EQ(eqSpan(eq), c.span);
    }
    const CurveScale s{600, 200, 15};
    EXPECT_NEAR(s.x(20), 0, 1e-9);
    EXPECT_NEAR(s.x(200), 200, 1e-9);
    EXPECT_NEAR(s.x(2000), 400, 1e-9);
    EXPECT_NEAR(s.x(20000), 600, 1e-9);
    EXPECT_NEAR(s.x(5), 0, 1e-9) << "below 20 Hz sits on the edge";
    EXPECT_NEAR(s.y(15), 8, 1e-9);
    EXPECT_NEAR(s.y(-40), 192, 1e-9) << "held to the span";
    EXPECT_NEAR(s.db(s.y(7.5)), 7.5, 1e-9);
}

TEST(CurveScaleTest, TheNearestBandIsMeasuredSidewaysAndTheLowerIndexWinsATie) {
    EQSettings eq = EQSettings::flat();
    const CurveScale s{600, 200, 15};
    EXPECT_EQ(nearestBand(eq, s, s.x(700)), 2);
    eq.bands[3].frequency = eq.bands[2].frequency;
    EXPECT_EQ(nearestBand(eq, s, s.x(650)), 2);
    EXPECT_EQ(nearestBand(eq, s, 0), 0);
    EXPECT_EQ(nearestBand(eq, s, 600), 5);
}

TEST(HandleDragTest, UpwardsNarrowsOrLiftsFromTheBandAtThePress) {
    const CurveScale s{520, 200, 15};
    const EQBand bell{EQKind::peak, 1000, 0, 1};
    struct Case {
        const char* name;
        EQBand start;
        double dx, dy;
        bool widthOnly;
        EQBand expected;
    };
    const Case cases[] = {
        {"260 up with width: Q ten times", bell, 0, -260, true, {EQKind::peak, 1000, 0, 10}},
        {"360 up: the cap", bell, 0, -360, true, {EQKind::peak, 1000, 0, 18}},
        {"260 down: a tenth", bell, 0, 260, true, {EQKind::peak, 1000, 0, 0.1}},
        {"a pass moves its width",
         {EQKind::highPass, 1000, 0, 1},
         0,
         -260,
         false,
         {EQKind::highPass, 1000, 0, 10}},
        {"gain in 0.1 dB steps", bell, 0, -46, false, {EQKind::peak, 1000, 7.5, 1}},
        {"gain stops at the range",
         {EQKind::peak, 1000, 15, 1},
         0,
         -1000,
         false,
         {EQKind::peak, 1000, 24, 1}},
        {"far right stops at 20 kHz", bell, 5000, 0, false, {EQKind::peak, 20000, 0, 1}},
        {"far left at 20 Hz", bell, -5000, 0, false, {EQKind::peak, 20, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EQBand got = draggedBand(c.start, c.dx, c.dy, c.widthOnly, s);
        EXPECT_EQ(got.kind, c.expected.kind);
        EXPECT_NEAR(got.frequency, c.expected.frequency, 1e-6);
        EXPECT_NEAR(got.gainDb, c.expected.gainDb, 1e-9);
        EXPECT_NEAR(got.q, c.expected.q, 1e-9);
    }
}

TEST(PreampTextTest, WholeDecibelsWithATrueMinus) {
    struct Case {
        double db;
        QString shown;
    };
    const Case cases[] = {{0, "0 dB"},          {0.4, "0 dB"},      {3, "+3 dB"},  {2.5, "+3 dB"},
                          {-2.5, "\u22123 dB"}, {-6, "\u22126 dB"}, {-0.4, "0 dB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        EXPECT_EQ(EQWords::preampText(c.db), c.shown);
    }
}

}  // namespace
}  // namespace ondrel::testkit
