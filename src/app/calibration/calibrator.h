#pragma once
// Measures how much later one output (a row of the model) is heard than a reference output
// that plays at the same time, by the device's report, by timing a test sweep with the
// microphone, by tapping along with a click, or by A/B listening rounds, and turns the answer
// into the row's measured latency. It drives the model only through its operations and
// persists nothing itself.
//
// Main thread only. Deferred work (the click timer, drain and recording waits, the tone
// player's completions) holds the Calibrator weakly and carries the run it belongs to: once
// the Calibrator is gone or has left that run, it does nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/calibration/calibration_method.h"
#include "app/model/app_model.h"
#include "app/model/observed.h"
#include "core/calibration/delay_calibration.h"
#include "core/calibration/narrowing_search.h"
#include "core/calibration/stamped_measurement.h"
#include "core/calibration/tap_estimator.h"

namespace ondrel {

class MicCapture;
class RepeatingTimer;
class TonePlayer;
class Chirp;

class Calibrator final : public Calibration, public std::enable_shared_from_this<Calibrator> {
  public:
    using Phase = CalibrationPhase;
    using Method = CalibrationMethod;

    static constexpr double kClickIntervalSec = 0.8;
    static constexpr double kClickDurationSec = 0.012;
    static constexpr float kClickGain = 0.7f;
    static constexpr float kSweepGain = 0.6f;
    static constexpr int kKeptClicks = 12;
    static constexpr int kTapsToSettle = 12;
    static constexpr double kSearchSpreadMs = 300;
    // The microphone run: the wait for what plays to drain, and how long a window stays open
    // after its sweep was played back. A recording that is not in by its deadline fails the run.
    static constexpr double kMinDrainSec = 0.45;
    static constexpr double kMaxDrainSec = 4.0;
    static constexpr double kDrainMarginSec = 0.3;
    static constexpr double kSweepSec = 0.3;
    static constexpr double kAfterSweepSec = 1.2;
    static constexpr double kRecordingGraceSec = 3.0;

    // None when `slot` is not a row or no other row can be the reference.
    static std::shared_ptr<Calibrator> make(AppModel& model, int slot);
    ~Calibrator() override;

    // ---- the model's view of it ---------------------------------------------------------
    bool isDone() const override { return phase_.is(Phase::Kind::done); }
    void apply() override;
    void cancel() override;
    std::optional<int> slot() const override;
    RowID rowID() const override { return rowID_; }
    RowID referenceID() const override { return referenceID_; }
    std::string method() const override { return rawValue(method_); }
    void setMethod(const std::string& raw) override;

    // ---- operations -----------------------------------------------------------------------
    void begin();
    void tap();
    void playCandidate(int index);
    void choose(NarrowingSearch::Choice choice);
    void back();
    void setMethod(Method method);

    // ---- readable state -------------------------------------------------------------------
    const Phase& phase() const { return phase_; }
    Method chosenMethod() const { return method_; }
    std::optional<int> referenceSlot() const;
    int progressTaps() const;
    std::optional<double> tapSpreadMs() const;
    const NarrowingSearch& search() const { return search_; }
    std::optional<int> playingCandidate() const { return playingCandidate_; }
    const TapEstimator& referenceTaps() const { return referenceTaps_; }
    const TapEstimator& outputTaps() const { return outputTaps_; }
    LatencyRange latencyRange() const;
    const std::vector<double>& clickTimes() const { return clickTimes_; }
    // How long to wait before a sweep, seconds.
    double drainSeconds() const;
    bool hasMicrophone() const { return mic_ != nullptr; }
    bool hasPlayer() const { return player_ != nullptr; }

    // Runs after every change the sheet shows (phase, method, taps, search, candidate).
    Subscription observe(std::function<void()> observer) const {
        return observers_.add(std::move(observer));
    }

  private:
    Calibrator(AppModel& model, const RowState& row, const RowState& reference);

    void setPhase(Phase phase);
    void changed() const { observers_.notify(); }
    std::optional<int> slotOf(RowID id) const;
    const RowState* rowOf(RowID id) const;
    // Seconds after this computer plays a sound that the model believes the slot sounds it.
    double lateness(std::optional<int> slot) const;
    double toStore(double heardDifferenceMs) const;
    NarrowingSearch freshSearch() const;
    void isolate(RowID id);
    void noteReference();
    void noteOutput();
    // Ends the current run: its deferred steps go idle.
    void endRun() { ++run_; }
    void stopClicks();
    void finish();
    void restoreRow();
    void sendingChanged();

    void beginReported();
    void beginTapping();
    void startClicks();
    void clickFired();
    double heardClick(std::optional<int> slot, double tappedAt) const;
    void beginNarrowing();

    // The microphone run.
    void beginAcoustic();
    void record(std::shared_ptr<const Chirp> sweep, RowID id, bool isReference);
    void recordAfterDrain(std::shared_ptr<const Chirp> sweep, RowID id, bool isReference,
                          int recording);
    void recorded(std::shared_ptr<const Chirp> sweep, bool isReference, std::vector<float> samples,
                  uint64_t firstSampleHostTime, uint64_t sweepStartHostTime, int recording);
    void failNotHeard();
    // Runs `step` later on the main queue while this Calibrator and its run last.
    void later(double seconds, std::function<void(Calibrator&)> step);

    AppModel& model_;
    Phase phase_;
    Method method_ = Method::microphone;
    const RowID rowID_;
    const RowID referenceID_;
    const double restoreLatency_;
    const double restoreDelay_;
    const LatencySource restoreSource_;
    TapEstimator referenceTaps_;
    TapEstimator outputTaps_;
    double lastClickAt_ = 0;
    std::vector<double> clickTimes_;
    std::unique_ptr<RepeatingTimer> clickTimer_;
    NarrowingSearch search_;
    std::optional<int> playingCandidate_;
    double referenceEngineDelayMs_ = 0;
    double referenceBelievedMs_ = 0;
    double outputEngineDelayMs_ = 0;
    double outputReportedMs_ = 0;
    std::unique_ptr<TonePlayer> player_;
    std::unique_ptr<MicCapture> mic_;
    double expectedReferenceMs_ = 0;
    double expectedOutputMs_ = 0;

    uint64_t run_ = 0;
    // The microphone run's recordings: the one being waited for, and the reference's.
    int recording_ = 0;
    std::vector<float> referenceSamples_;
    DelayCalibration::StampedRecording referenceStamps_;
    bool holdsForcedMutes_ = false;
    Subscription sending_;
    mutable ObserverList observers_;
};

}  // namespace ondrel
