// The three measuring methods end to end: the model sends to two outputs of the simulated audio
// system, the room hears each with its true latency, and the stored value is the truth.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "calibration_world.h"

namespace ondrel::testkit {
namespace {

using Kind = CalibrationPhase::Kind;

class Measuring : public CalibrationWorld {};

// A person who taps a reaction time, N(150, 30) ms, after each click they hear in the room.
class Tapper {
  public:
    Tapper(TestLoop& loop, const Room& room, uint64_t seed)
        : loop_(loop), room_(room), random_(seed) {}

    // Taps along until the calibration stops measuring; false when it never does.
    bool tapUntilSettled(Calibrator& c, double limitSec = 120) {
        const double end = loop_.now() + limitSec;
        double lastClick = loop_.now();
        while (c.phase().isMeasuring() && loop_.now() < end) {
            for (double click : c.clickTimes()) {
                if (click > lastClick) unheard_.push_back(lastClick = click);
            }
            listen();
            double next = loop_.now() + 0.01;
            if (!taps_.empty()) next = std::min(next, taps_.front());
            loop_.advance(std::max(0.0, next - loop_.now()));
            while (!taps_.empty() && taps_.front() <= loop_.now() + 1e-9) {
                taps_.erase(taps_.begin());
                c.tap();
            }
        }
        return !c.phase().isMeasuring();
    }

  private:
    // A click is heard where the room first rises above a whisper after it was played.
    void listen() {
        const long now = room_.index(loop_.now());
        for (auto it = unheard_.begin(); it != unheard_.end();) {
            long at = room_.index(*it);
            while (at < now && std::abs(room_.at(at)) < 0.05f) ++at;
            if (at < now) {
                const double heard = *it + static_cast<double>(at - room_.index(*it)) / 48000;
                taps_.push_back(heard + reaction_(random_));
                std::sort(taps_.begin(), taps_.end());
                it = unheard_.erase(it);
            } else if (loop_.now() - *it > 2) {
                it = unheard_.erase(it);
            } else {
                ++it;
            }
        }
    }

    TestLoop& loop_;
    const Room& room_;
    std::mt19937_64 random_;
    std::normal_distribution<double> reaction_{0.150, 0.030};
    std::vector<double> unheard_;
    std::vector<double> taps_;
};

TEST_F(Measuring, EachMethodStoresTheTrueLatency) {
    struct Case {
        CalibrationMethod method;
        double storedMs;
        double extraMs;
        double noise;
        Kind ends;
        double toleranceMs;
    };
    const std::vector<Case> cases = {
        {CalibrationMethod::microphone, 80, 40, 0.01, Kind::done, 0.5},
        {CalibrationMethod::microphone, 120, -70, 0.05, Kind::done, 0.5},
        {CalibrationMethod::microphone, 0, 230, 0.1, Kind::done, 0.5},
        {CalibrationMethod::narrowing, 200, 57, 0, Kind::done, 2},
        {CalibrationMethod::narrowing, 300, -180, 0, Kind::done, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.method)) + " " + std::to_string(c.extraMs));
        model.reset();
        if (mic) sim.removeDevice(mic);
        mic = 0;
        addMicrophone(c.noise);
        AppModel& m = sendWithRows(c.storedMs, c.extraMs);
        ASSERT_TRUE(m.isRunning());
        auto cal = calibrate(1);
        ASSERT_NE(cal, nullptr);
        EXPECT_EQ(cal->referenceSlot(), 0);
        cal->setMethod(c.method);
        begin(*cal);
        const double truth = c.storedMs + c.extraMs;
        if (c.method == CalibrationMethod::narrowing) {
            // Right answers: the candidate nearer the truth sounded tighter.
            while (cal->phase().is(Kind::comparing)) {
                const auto candidates = cal->search().candidates();
                cal->playCandidate(0);
                cal->playCandidate(1);
                cal->choose(std::abs(candidates.a - truth) < std::abs(candidates.b - truth)
                                ? NarrowingSearch::Choice::a
                                : NarrowingSearch::Choice::b);
            }
        } else {
            ASSERT_TRUE(runUntilSettled(*cal));
        }
        ASSERT_EQ(cal->phase().kind, c.ends) << cal->phase().text;
        EXPECT_NEAR(cal->phase().ms, truth, c.toleranceMs);
        m.applyCalibration();
        EXPECT_FALSE(m.calibrator());
        EXPECT_NEAR(m.rows()[1].measuredLatencyMs, truth, c.toleranceMs);
        EXPECT_EQ(m.rows()[1].latencySource, storedSource(c.method));
        EXPECT_FALSE(m.rows()[0].muted);
        EXPECT_FALSE(m.rows()[1].muted);
    }
}

TEST_F(Measuring, TappingLandsWithinFiftyMillisecondsNineteenTimesInTwenty) {
    addMicrophone(0);
    AppModel& m = sendWithRows(100, 60);
    auto cal = calibrate(1);
    ASSERT_NE(cal, nullptr);
    cal->setMethod(CalibrationMethod::tapping);
    const int runs = 200;
    int close = 0;
    for (int run = 0; run < runs; ++run) {
        begin(*cal);
        ASSERT_TRUE(cal->phase().is(Kind::measuringReference));
        Tapper person(loop, room, 1000 + run);
        ASSERT_TRUE(person.tapUntilSettled(*cal)) << "run " << run;
        if (cal->phase().is(Kind::done) && std::abs(cal->phase().ms - 160) <= 50) ++close;
        cal->back();
        EXPECT_EQ(m.rows()[1].measuredLatencyMs, 100);
    }
    EXPECT_GE(close, runs * 95 / 100);
}

}  // namespace
}  // namespace ondrel::testkit
