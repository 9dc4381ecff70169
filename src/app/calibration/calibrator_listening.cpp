// The microphone method: a test sweep played through the reference alone and then through the
// output alone, each recorded in a window of the microphone, and the two arrivals put on one
// time line by the windows' and the sweeps' host-time stamps.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/calibration/calibrator.h"
#include "core/calibration/mic_capture.h"
#include "core/calibration/tone_player.h"
#include "core/system/localized_text.h"
#include "remotekit/acoustic/chirp.h"
#include "remotekit/acoustic/remote_timing.h"

namespace ondrel {

namespace {

using Kind = CalibrationPhase::Kind;

std::string wholeMs(double ms) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", ms);
    return buffer;
}

}  // namespace

double Calibrator::drainSeconds() const {
    double latest = 0;
    for (int i = 0; i < static_cast<int>(model_.rows().size()); ++i) {
        latest = std::max(latest, lateness(i));
    }
    return std::clamp(latest + kDrainMarginSec, kMinDrainSec, kMaxDrainSec);
}

void Calibrator::beginAcoustic() {
    MicCapture::CaptureError error;
    std::unique_ptr<MicCapture> capture = MicCapture::make(std::nullopt, &error);
    if (!capture) {
        setPhase(Phase::failed(tr("No microphone. Try tapping along instead.")));
        return;
    }
    if (capture->start()) {
        setPhase(Phase::failed(tr("Could not open the microphone.")));
        return;
    }
    mic_ = std::move(capture);
    auto sweep =
        std::make_shared<const Chirp>(RemoteTiming::sound(player_ ? player_->sampleRate() : 48000));
    setPhase(Phase::of(Kind::measuringReference));
    isolate(referenceID_);
    record(std::move(sweep), referenceID_, true);
}

void Calibrator::record(std::shared_ptr<const Chirp> sweep, RowID id, bool isReference) {
    if (!player_ || !mic_) return;
    const int recording = ++recording_;
    const double drain = drainSeconds();
    // A sweep whose playback is never reported, or a window never closed, must not leave the
    // run waiting with the microphone open.
    const double deadline =
        drain + kSweepSec + lateness(slotOf(id)) + kAfterSweepSec + kRecordingGraceSec;
    later(deadline, [recording](Calibrator& self) {
        if (self.recording_ == recording && self.phase_.isMeasuring()) self.failNotHeard();
    });
    later(drain, [sweep = std::move(sweep), id, isReference, recording](Calibrator& self) {
        self.recordAfterDrain(sweep, id, isReference, recording);
    });
}

void Calibrator::recordAfterDrain(std::shared_ptr<const Chirp> sweep, RowID id, bool isReference,
                                  int recording) {
    if (recording != recording_ || !player_ || !mic_) return;
    const double late = lateness(slotOf(id));
    mic_->beginWindow();
    if (isReference) {
        noteReference();
    } else {
        noteOutput();
    }
    auto done = [weak = weak_from_this(), run = run_, sweep, late, isReference,
                 recording](uint64_t sweepStart) {
        auto self = weak.lock();
        if (!self || self->run_ != run || self->recording_ != recording) return;
        if (sweepStart == 0) {  // never played through: the player stopped or lost its device
            self->failNotHeard();
            return;
        }
        const double wait = std::floor((late + kAfterSweepSec) * 1000) / 1000;
        self->later(wait, [sweep, isReference, recording, sweepStart](Calibrator& c) {
            if (c.recording_ != recording || !c.mic_) return;
            std::vector<float> samples = c.mic_->endWindow();
            const uint64_t firstSample = c.mic_->windowStartHostTime();
            c.recorded(sweep, isReference, std::move(samples), firstSample, sweepStart, recording);
        });
    };
    player_->play(sweep->samples(), kSweepGain, std::move(done));
}

void Calibrator::recorded(std::shared_ptr<const Chirp> sweep, bool isReference,
                          std::vector<float> samples, uint64_t firstSampleHostTime,
                          uint64_t sweepStartHostTime, int recording) {
    if (recording != recording_) return;
    ++recording_;  // handed over: its deadline no longer applies
    if (isReference) {
        referenceSamples_ = std::move(samples);
        referenceStamps_ = {referenceSamples_, firstSampleHostTime, sweepStartHostTime};
        setPhase(Phase::of(Kind::measuringOutput));
        isolate(rowID_);
        record(std::move(sweep), rowID_, false);
        return;
    }
    if (!mic_) return;
    const DelayCalibration::StampedRecording output{samples, firstSampleHostTime,
                                                    sweepStartHostTime};
    const auto measured = DelayCalibration::stampedRelativeLatency(*sweep, referenceStamps_, output,
                                                                   mic_->sampleRate());
    const double value = measured ? toStore(measured->latencyMs) : 0;
    using Outcome = DelayCalibration::Settled::Outcome;
    const DelayCalibration::Settled settled =
        DelayCalibration::settle(measured, value, latencyRange());
    switch (settled.outcome) {
        case Outcome::done:
            setPhase(Phase::done(settled.latencyMs));
            break;
        case Outcome::notHeard:
            failNotHeard();
            break;
        case Outcome::heardTheRoom:
            setPhase(Phase::failed(tr(
                "Mostly heard the room rather than the speaker. Point it at the computer and try "
                "again.")));
            break;
        case Outcome::tooFar:
            setPhase(Phase::failed(
                trFormat("Heard something %@ ms out, which is too far to be real. Try again "
                         "somewhere quieter.",
                         {wholeMs(settled.latencyMs)})));
            break;
    }
}

void Calibrator::failNotHeard() {
    endRun();
    setPhase(Phase::failed(
        tr("Could not hear the test sound. Turn the speakers up, or move them nearer the "
           "microphone.")));
}

}  // namespace ondrel
