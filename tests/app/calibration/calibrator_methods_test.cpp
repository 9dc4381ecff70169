// The Calibrator's choices and ways out: the reference, the reported method's thresholds, what
// each way out leaves on the row, taps and clicks, and runs that end early.

#include <gtest/gtest.h>

#include "calibration_world.h"
#include "core/system/localized_text.h"

namespace ondrel::testkit {
namespace {

using Kind = CalibrationPhase::Kind;
using Method = CalibrationMethod;

class Calibrating : public CalibrationWorld {
  protected:
    std::shared_ptr<Calibrator> start(Method method) {
        auto cal = calibrate(1);
        EXPECT_NE(cal, nullptr);
        if (!cal) return nullptr;
        cal->setMethod(method);
        begin(*cal);
        return cal;
    }
    // Advances until `done` holds, in small steps; false after `limitSec`.
    bool advanceUntil(const std::function<bool()>& done, double limitSec = 20) {
        for (double t = 0; t < limitSec && !done(); t += 0.01) loop.advance(0.01);
        return done();
    }
};

TEST_F(Calibrating, TheReferenceIsAnAudibleRowAndALocalOneFirst) {
    addMicrophone(0);
    AppModel& m = sendWithRows(0, 0);
    auto cal = calibrate(1);
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->referenceSlot(), 0);
    EXPECT_EQ(cal->chosenMethod(), Method::microphone);
    int changes = 0;
    Subscription watch = cal->observe([&] { ++changes; });
    cal->setMethod(Method::microphone);
    EXPECT_EQ(changes, 0) << "the same method tells nobody";
    cal->setMethod(std::string("nonsense"));
    EXPECT_EQ(cal->chosenMethod(), Method::microphone);

    m.setMuted(0, true);
    EXPECT_EQ(Calibrator::make(m, 1), nullptr) << "every other row muted";
    m.setMuted(0, false);
    m.toggleDisabled(0);
    EXPECT_EQ(Calibrator::make(m, 1), nullptr) << "every other row disabled";
    EXPECT_EQ(Calibrator::make(m, 7), nullptr);
    EXPECT_EQ(Calibrator::make(m, -1), nullptr);
}

TEST_F(Calibrating, WithoutAMicrophoneTheMethodIsReportedAndListeningFailsAtOnce) {
    AppModel& m = sendWithRows(0, 0);
    auto cal = calibrate(1);
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->chosenMethod(), Method::reported);
    cal->setMethod(Method::microphone);
    begin(*cal);
    EXPECT_EQ(cal->phase(),
              CalibrationPhase::failed(tr("No microphone. Try tapping along instead.")));
    EXPECT_FALSE(m.rows()[0].muted);
    EXPECT_FALSE(m.rows()[1].muted);
}

TEST_F(Calibrating, TheReportedMethodBelievesTwoToFifteenHundredMilliseconds) {
    struct Case {
        uint32_t frames;  // at 48 kHz
        CalibrationPhase ends;
    };
    const std::vector<Case> cases = {
        {72, CalibrationPhase::failed(
                 tr("This speaker does not say it is meaningfully late. Nothing to correct, or it "
                    "does not report its delay. Try listening instead."))},
        {96, CalibrationPhase::done(2)},
        {76800, CalibrationPhase::failed(
                    "It claims to be 1600 ms late, which is too far to believe. Measure it "
                    "instead.")},
    };
    AppModel& m = sendWithRows(0, 0);
    for (const Case& c : cases) {
        sim.setReportedLatency(desk, c.frames);
        auto cal = start(Method::reported);
        ASSERT_NE(cal, nullptr);
        EXPECT_EQ(cal->phase(), c.ends) << c.frames;
        m.applyCalibration();
    }
    EXPECT_EQ(m.rows()[1].measuredLatencyMs, 2) << "only the done case is stored";
    EXPECT_EQ(m.rows()[1].latencySource, LatencySource::reported);
}

TEST_F(Calibrating, EachWayOutLeavesTheRowAsItsTableSays) {
    AppModel& m = sendWithRows(100, 0);
    m.setDelay(1, 40);
    // apply() in done: the manual delay goes, the result is stored with the method's source.
    sim.setReportedLatency(desk, 480);  // 10 ms
    auto cal = start(Method::reported);
    ASSERT_TRUE(cal->isDone());
    m.applyCalibration();
    EXPECT_EQ(m.rows()[1].delayMs, 0);
    EXPECT_EQ(m.rows()[1].measuredLatencyMs, 10);
    EXPECT_EQ(m.rows()[1].latencySource, LatencySource::reported);

    // cancel() while comparing after B was applied: latency and source come back.
    m.setDelay(1, 25);
    cal = start(Method::narrowing);
    ASSERT_TRUE(cal->phase().is(Kind::comparing));
    EXPECT_EQ(cal->search().low, 0);
    EXPECT_EQ(cal->search().high, 310);
    cal->playCandidate(1);
    EXPECT_EQ(cal->playingCandidate(), 1);
    EXPECT_EQ(m.rows()[1].measuredLatencyMs, 310 - 310.0 / 4);
    EXPECT_EQ(m.rows()[1].latencySource, LatencySource::reported) << "under the row's source";
    cal->cancel();
    m.setCalibrator(nullptr);
    EXPECT_EQ(m.rows()[1].measuredLatencyMs, 10);
    EXPECT_EQ(m.rows()[1].delayMs, 25);

    // cancel() after the search resolved keeps the candidate applied last.
    cal = start(Method::narrowing);
    for (int round = 0; round < NarrowingSearch::maximumRounds; ++round) {
        EXPECT_TRUE(cal->phase().is(Kind::comparing)) << round;
        cal->playCandidate(0);
        cal->choose(NarrowingSearch::Choice::cannotTell);
    }
    ASSERT_TRUE(cal->isDone()) << "ten answers end the search whatever its span";
    const double lastApplied = m.rows()[1].measuredLatencyMs;
    EXPECT_NE(lastApplied, 10);
    cal->apply();  // apply() outside the model: nothing left to restore afterwards
    EXPECT_EQ(m.rows()[1].latencySource, LatencySource::narrowed);
    m.setCalibrator(nullptr);

    // apply() in any other phase changes nothing.
    cal = start(Method::tapping);
    ASSERT_TRUE(cal->phase().is(Kind::measuringReference));
    const RowState before = m.rows()[1];
    cal->apply();
    EXPECT_EQ(m.rows()[1].measuredLatencyMs, before.measuredLatencyMs);
    EXPECT_TRUE(m.rows()[0].muted == false) << "the reference is isolated while tapping";
    EXPECT_TRUE(m.rows()[1].muted);
    m.applyCalibration();  // not done: cancels
    EXPECT_FALSE(m.rows()[1].muted);
    EXPECT_FALSE(m.calibrator());
}

TEST_F(Calibrating, TapsCountOnlyAfterAClickAndTheLatestTwelveClicksAreKept) {
    AppModel& m = sendWithRows(0, 0);
    auto cal = start(Method::tapping);
    cal->tap();
    EXPECT_EQ(cal->progressTaps(), 0) << "no click yet in this step";
    loop.advance(Calibrator::kClickIntervalSec * 13 + 0.01);
    ASSERT_EQ(cal->clickTimes().size(), 12u);
    EXPECT_NEAR(cal->clickTimes().back() - cal->clickTimes().front(), 11 * 0.8, 1e-6);
    // A tap more than 400 ms after the heard click adds nothing; one 150 ms after it counts.
    const double late = cal->clickTimes().back() + (m.engineDelayMs(0) / 1000);
    loop.advance(late + 0.45 - loop.now());
    cal->tap();
    EXPECT_EQ(cal->progressTaps(), 0);
    loop.advance(cal->clickTimes().back() + 0.8 + 0.15 - loop.now());
    cal->tap();
    EXPECT_EQ(cal->progressTaps(), 1);
    ASSERT_TRUE(cal->tapSpreadMs());

    // back() stops the clicks and restores the row; another method starts cleanly.
    cal->back();
    EXPECT_TRUE(cal->phase().is(Kind::choosing));
    EXPECT_EQ(cal->progressTaps(), 0);
    EXPECT_FALSE(m.rows()[1].muted);
    const size_t clicks = cal->clickTimes().size();
    loop.advance(3);
    EXPECT_EQ(cal->clickTimes().size(), clicks);
    cal->setMethod(Method::narrowing);
    begin(*cal);
    EXPECT_TRUE(cal->phase().is(Kind::comparing));
}

TEST_F(Calibrating, BackWhileRecordingLeavesThatRunsStepsIdle) {
    addMicrophone(0.01);
    AppModel& m = sendWithRows(50, 20);
    auto cal = start(Method::microphone);
    ASSERT_TRUE(cal->phase().is(Kind::measuringReference));
    EXPECT_TRUE(m.rows()[1].muted) << "the reference alone plays";
    ASSERT_TRUE(advanceUntil([&] { return cal->phase().is(Kind::measuringOutput); }));
    EXPECT_TRUE(m.rows()[0].muted);
    EXPECT_FALSE(m.rows()[1].muted);
    loop.advance(0.6);  // the output's sweep is being recorded
    cal->back();
    EXPECT_FALSE(cal->hasMicrophone());
    loop.advance(10);
    EXPECT_TRUE(cal->phase().is(Kind::choosing));
    EXPECT_FALSE(m.rows()[0].muted);
    EXPECT_EQ(m.rows()[1].measuredLatencyMs, 50);
    begin(*cal);
    ASSERT_TRUE(advanceUntil([&] { return !cal->phase().isMeasuring(); }));
    ASSERT_TRUE(cal->isDone()) << cal->phase().text;
    EXPECT_NEAR(cal->phase().ms, 70, 0.5);
}

TEST_F(Calibrating, ARunThatCannotEndFailsAndNeverHangs) {
    const std::string notHeard =
        tr("Could not hear the test sound. Turn the speakers up, or move them nearer the "
           "microphone.");
    const std::string stopped =
        tr("Sending stopped, so nothing was measured. Start Ondrel and try again.");
    addMicrophone(0.01);
    AppModel& m = sendWithRows(0, 0);

    // A microphone that hears nothing of the room.
    room.gain = 0;
    auto cal = start(Method::microphone);
    ASSERT_TRUE(advanceUntil([&] { return !cal->phase().isMeasuring(); }));
    EXPECT_EQ(cal->phase(), CalibrationPhase::failed(notHeard));
    EXPECT_TRUE(cal->hasMicrophone()) << "the run leaves the capture to the way out";
    m.applyCalibration();
    room.gain = 1;

    // Sending stops while listening or tapping: nothing is isolated any more.
    for (Method method : {Method::microphone, Method::tapping}) {
        cal = start(method);
        ASSERT_TRUE(cal->phase().isMeasuring());
        loop.advance(0.9);
        m.startStop();
        settle();
        EXPECT_EQ(cal->phase(), CalibrationPhase::failed(stopped)) << rawValue(method);
        loop.advance(10);
        EXPECT_EQ(cal->phase(), CalibrationPhase::failed(stopped)) << "later steps stay idle";
        m.applyCalibration();
        m.startStop();
        settle();
        loop.advance(1);
    }

    // The sweep's device goes before it has played: the run fails, never waiting for it.
    cal = start(Method::microphone);
    loop.advance(0.47);
    sim.removeDevice(driver);
    ASSERT_TRUE(advanceUntil([&] { return !cal->phase().isMeasuring(); }, 15));
    EXPECT_TRUE(cal->phase().is(Kind::failed));
}

TEST_F(Calibrating, RemovingTheMeasuredRowCancelsWhileTheRowStillExists) {
    AppModel& m = sendWithRows(30, 0);
    m.setDelay(1, 15);
    auto cal = start(Method::narrowing);
    cal->playCandidate(0);
    m.setDelay(1, 60);
    m.removeOutput(1);
    EXPECT_FALSE(m.calibrator());
    ASSERT_TRUE(m.canUndoRemove());
    m.undoRemove();
    const auto at = std::find_if(m.rows().begin(), m.rows().end(),
                                 [](const RowState& r) { return r.deviceUID == "desk"; });
    ASSERT_NE(at, m.rows().end());
    EXPECT_EQ(at->measuredLatencyMs, 30);
    EXPECT_EQ(at->delayMs, 15);
}

}  // namespace
}  // namespace ondrel::testkit
