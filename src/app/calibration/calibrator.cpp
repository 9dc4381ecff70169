#include "app/calibration/calibrator.h"

#include <algorithm>
#include <cstdio>

#include "app/model/repeating_timer.h"
#include "core/calibration/mic_capture.h"
#include "core/calibration/tone_player.h"
#include "core/system/localized_text.h"
#include "platform/clock/host_clock.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

namespace {

using Kind = CalibrationPhase::Kind;

std::string wholeMs(double ms) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", ms);
    return buffer;
}

}  // namespace

// ---- creation -----------------------------------------------------------------------------

std::shared_ptr<Calibrator> Calibrator::make(AppModel& model, int slot) {
    const std::vector<RowState>& rows = model.rows();
    if (slot < 0 || slot >= static_cast<int>(rows.size())) return nullptr;
    std::optional<int> reference;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (i == slot || rows[i].muted || !model.isAudible(i)) continue;
        if (!reference) reference = i;
        if (rows[i].isLocal()) {
            reference = i;
            break;
        }
    }
    if (!reference) return nullptr;
    std::shared_ptr<Calibrator> made(new Calibrator(model, rows[slot], rows[*reference]));
    made->sending_ = model.isRunning.observe([weak = std::weak_ptr(made)] {
        if (auto self = weak.lock()) self->sendingChanged();
    });
    return made;
}

Calibrator::Calibrator(AppModel& model, const RowState& row, const RowState& reference)
    : model_(model),
      rowID_(row.id),
      referenceID_(reference.id),
      restoreLatency_(row.measuredLatencyMs),
      restoreDelay_(row.delayMs),
      restoreSource_(row.latencySource),
      search_(freshSearch()) {
    if (!MicCapture::isAvailable()) method_ = Method::reported;
}

// The model drops a Calibrator after apply() or cancel(), or as the model itself goes: the
// model is not touched here, only the sound devices are let go.
Calibrator::~Calibrator() {
    stopClicks();
    if (player_) player_->stop();
    if (mic_) mic_->stop();
}

// ---- looking rows up ----------------------------------------------------------------------

std::optional<int> Calibrator::slotOf(RowID id) const {
    const std::vector<RowState>& rows = model_.rows();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (rows[i].id == id) return i;
    }
    return std::nullopt;
}

const RowState* Calibrator::rowOf(RowID id) const {
    const std::optional<int> at = slotOf(id);
    return at ? &model_.rows()[*at] : nullptr;
}

std::optional<int> Calibrator::slot() const {
    return slotOf(rowID_);
}
std::optional<int> Calibrator::referenceSlot() const {
    return slotOf(referenceID_);
}

LatencyRange Calibrator::latencyRange() const {
    const RowState* row = rowOf(rowID_);
    return row && !row->isLocal() ? DelayCalibration::plausibleResidual
                                  : DelayCalibration::plausible;
}

int Calibrator::progressTaps() const {
    return phase_.is(Kind::measuringReference) ? referenceTaps_.count() : outputTaps_.count();
}

std::optional<double> Calibrator::tapSpreadMs() const {
    return phase_.is(Kind::measuringReference) ? referenceTaps_.spreadMs() : outputTaps_.spreadMs();
}

double Calibrator::lateness(std::optional<int> at) const {
    if (!at || *at < 0 || *at >= static_cast<int>(model_.rows().size())) return 0;
    const RowState& row = model_.rows()[*at];
    const double believed = row.streamLatencyMs + row.measuredLatencyMs + row.engineLateMs;
    return (model_.engineDelayMs(*at) + std::max(0.0, believed)) / 1000;
}

double Calibrator::toStore(double heardDifferenceMs) const {
    return DelayCalibration::latencyToStore(heardDifferenceMs, outputEngineDelayMs_,
                                            referenceEngineDelayMs_, referenceBelievedMs_,
                                            outputReportedMs_);
}

NarrowingSearch Calibrator::freshSearch() const {
    return NarrowingSearch(restoreLatency_, kSearchSpreadMs, latencyRange());
}

void Calibrator::isolate(RowID id) {
    for (int i = 0; i < static_cast<int>(model_.rows().size()); ++i) {
        model_.setMutedWithoutRemembering(i, model_.rows()[i].id != id);
    }
}

void Calibrator::noteReference() {
    const std::optional<int> at = referenceSlot();
    if (!at) return;
    const RowState& row = model_.rows()[*at];
    referenceEngineDelayMs_ = model_.engineDelayMs(*at);
    referenceBelievedMs_ = row.streamLatencyMs + row.measuredLatencyMs + row.engineLateMs;
}

void Calibrator::noteOutput() {
    const std::optional<int> at = slot();
    if (!at) return;
    const RowState& row = model_.rows()[*at];
    outputEngineDelayMs_ = model_.engineDelayMs(*at);
    outputReportedMs_ = row.streamLatencyMs + row.engineLateMs;
}

void Calibrator::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = std::move(phase);
    changed();
}

// ---- operations ---------------------------------------------------------------------------

void Calibrator::setMethod(Method method) {
    if (method == method_) return;
    method_ = method;
    changed();
}

void Calibrator::setMethod(const std::string& raw) {
    if (auto method = calibrationMethod(raw)) setMethod(*method);
}

void Calibrator::begin() {
    endRun();
    stopClicks();
    model_.beginForcedMutes(this);
    holdsForcedMutes_ = true;
    auto player = std::make_unique<TonePlayer>(48000);
    if (player->start()) {
        setPhase(Phase::failed(tr("Could not start audio for the test sound.")));
        return;
    }
    player_ = std::move(player);  // a player left from an earlier run stops as it goes
    switch (method_) {
        case Method::reported:
            beginReported();
            break;
        case Method::microphone:
            beginAcoustic();
            break;
        case Method::tapping:
            beginTapping();
            break;
        case Method::narrowing:
            beginNarrowing();
            break;
    }
}

void Calibrator::beginReported() {
    const std::optional<int> at = slot();
    if (!at) return;
    if (!model_.rows()[*at].isLocal()) {
        setPhase(Phase::failed(
            tr("This output already reports its own delay, and the row uses it. Listening "
               "measures what that report misses.")));
        return;
    }
    const double reported = model_.reportedLatency(*at);
    if (!(reported >= 2)) {
        setPhase(Phase::failed(
            tr("This speaker does not say it is meaningfully late. Nothing to correct, or it "
               "does not report its delay. Try listening instead.")));
    } else if (reported <= 1500) {
        setPhase(Phase::done(reported));
    } else {
        setPhase(Phase::failed(
            trFormat("It claims to be %@ ms late, which is too far to believe. Measure it "
                     "instead.",
                     {wholeMs(reported)})));
    }
}

// ---- tapping ------------------------------------------------------------------------------

void Calibrator::beginTapping() {
    referenceTaps_ = {};
    outputTaps_ = {};
    setPhase(Phase::of(Kind::measuringReference));
    isolate(referenceID_);
    noteReference();
    expectedReferenceMs_ = lateness(referenceSlot()) * 1000;
    startClicks();
    changed();
}

void Calibrator::startClicks() {
    stopClicks();
    clickTimer_ =
        std::make_unique<RepeatingTimer>(kClickIntervalSec, [weak = weak_from_this(), run = run_] {
            auto self = weak.lock();
            if (self && self->run_ == run) self->clickFired();
        });
}

void Calibrator::clickFired() {
    if (!player_) return;
    lastClickAt_ = hostSeconds();
    clickTimes_.push_back(lastClickAt_);
    if (static_cast<int>(clickTimes_.size()) > kKeptClicks) clickTimes_.erase(clickTimes_.begin());
    static const std::vector<float> click = TonePlayer::click(48000, kClickDurationSec);
    if (player_->sampleRate() == 48000) {
        player_->play(click, kClickGain, [](uint64_t) {});
    } else {
        player_->play(TonePlayer::click(player_->sampleRate(), kClickDurationSec), kClickGain,
                      [](uint64_t) {});
    }
}

void Calibrator::stopClicks() {
    if (clickTimer_) clickTimer_->invalidate();
    clickTimer_.reset();
}

double Calibrator::heardClick(std::optional<int> at, double tappedAt) const {
    const double late = lateness(at);
    for (auto it = clickTimes_.rbegin(); it != clickTimes_.rend(); ++it) {
        if (*it + late <= tappedAt) return *it + late;
    }
    return lastClickAt_ + late;
}

void Calibrator::tap() {
    if (lastClickAt_ <= 0) return;
    const double tappedAt = hostSeconds();
    if (phase_.is(Kind::measuringReference)) {
        referenceTaps_.add(heardClick(referenceSlot(), tappedAt), tappedAt);
        if (referenceTaps_.settled(kTapsToSettle)) {
            phase_ = Phase::of(Kind::measuringOutput);
            isolate(rowID_);
            noteOutput();
            expectedOutputMs_ = lateness(slot()) * 1000;
            clickTimes_.clear();
            lastClickAt_ = 0;
        }
        changed();
    } else if (phase_.is(Kind::measuringOutput)) {
        outputTaps_.add(heardClick(slot(), tappedAt), tappedAt);
        if (outputTaps_.settled(kTapsToSettle)) {
            stopClicks();
            const auto out = outputTaps_.medianMs();
            const auto ref = referenceTaps_.medianMs();
            std::optional<double> value;
            if (out && ref) {
                value = toStore(*out - *ref + expectedOutputMs_ - expectedReferenceMs_);
            }
            if (value && latencyRange().contains(*value)) {
                phase_ = Phase::done(*value);
            } else {
                phase_ = Phase::failed(
                    tr("Those taps did not settle on an answer. Worth another go, or try "
                       "listening instead."));
            }
        }
        changed();
    }
}

// ---- narrowing ----------------------------------------------------------------------------

void Calibrator::beginNarrowing() {
    search_ = freshSearch();
    setPhase(Phase::of(Kind::comparing));
    model_.endForcedMutes(this);
    holdsForcedMutes_ = false;
    changed();
}

void Calibrator::playCandidate(int index) {
    playingCandidate_ = index;
    if (const std::optional<int> at = slot()) {
        const double span = search_.high - search_.low;
        const double value = index == 0 ? search_.low + span / 4 : search_.high - span / 4;
        model_.setMeasuredLatency(*at, value, restoreSource_);
    }
    changed();
}

void Calibrator::choose(NarrowingSearch::Choice choice) {
    search_.answer(choice);
    playingCandidate_.reset();
    if (search_.high - search_.low <= 4 || search_.rounds >= NarrowingSearch::maximumRounds) {
        phase_ = Phase::done((search_.low + search_.high) / 2);
    }
    changed();
}

// ---- leaving ------------------------------------------------------------------------------

void Calibrator::restoreRow() {
    const std::optional<int> at = slot();
    if (!at) return;
    if (model_.rows()[*at].delayMs != restoreDelay_) model_.setDelay(*at, restoreDelay_);
    model_.setMeasuredLatency(*at, restoreLatency_, restoreSource_);
}

void Calibrator::back() {
    endRun();
    stopClicks();
    if (mic_) mic_->stop();
    mic_.reset();
    model_.endForcedMutes(this);
    holdsForcedMutes_ = false;
    restoreRow();
    referenceTaps_ = {};
    outputTaps_ = {};
    search_ = freshSearch();
    playingCandidate_.reset();
    lastClickAt_ = 0;
    phase_ = Phase::of(Kind::choosing);
    changed();
}

void Calibrator::cancel() {
    if (const std::optional<int> at = slot()) {
        if (!phase_.is(Kind::done)) {
            model_.setMeasuredLatency(*at, restoreLatency_, restoreSource_);
        }
        if (model_.rows()[*at].delayMs != restoreDelay_) model_.setDelay(*at, restoreDelay_);
    }
    finish();
}

void Calibrator::apply() {
    if (!phase_.is(Kind::done)) return;
    if (const std::optional<int> at = slot()) {
        if (model_.rows()[*at].delayMs != 0) model_.setDelay(*at, 0);
        model_.setMeasuredLatency(*at, phase_.ms, storedSource(method_));
    }
    finish();
}

void Calibrator::finish() {
    endRun();
    sending_.reset();
    stopClicks();
    if (player_) player_->stop();
    player_.reset();
    if (mic_) mic_->stop();
    mic_.reset();
    if (holdsForcedMutes_) model_.endForcedMutes(this);
    holdsForcedMutes_ = false;
}

// Nothing is isolated once sending stops, so a step that listens or taps measures nothing.
void Calibrator::sendingChanged() {
    if (model_.isRunning() || !phase_.isMeasuring()) return;
    if (method_ != Method::tapping && method_ != Method::microphone) return;
    endRun();
    stopClicks();
    setPhase(
        Phase::failed(tr("Sending stopped, so nothing was measured. Start Ondrel and try again.")));
}

void Calibrator::later(double seconds, std::function<void(Calibrator&)> step) {
    mainQueue().asyncAfter(seconds, [weak = weak_from_this(), run = run_, step = std::move(step)] {
        auto self = weak.lock();
        if (self && self->run_ == run) step(*self);
    });
}

}  // namespace ondrel
