#pragma once
// How much later a known sound arrived through an output than through the reference: the
// microphone method's measurement over two recordings of the same sweep. Pure; any thread.

#include <optional>
#include <span>

#include "core/calibration/delay_calibration.h"
#include "remotekit/acoustic/acoustic_estimator.h"
#include "remotekit/acoustic/chirp.h"
#include "remotekit/acoustic/frequency_band.h"

namespace ondrel::AcousticEstimator {

// Both recordings at `sampleRate`; the sweep is made at that rate whatever rate it was made
// for. With a band each arrival is found near its peak, else from the whole correlation.
// None when the sweep is not found in either recording; untrusted when either arrival is
// smeared by reflections or its peak does not stand clearly above the noise.
std::optional<DelayCalibration::Measurement> relativeLatency(
    const Chirp& reference, std::span<const float> referenceRecording,
    std::span<const float> outputRecording, double sampleRate, std::optional<FrequencyBand> band);

// The same with the known sound already at the recordings' rate.
std::optional<DelayCalibration::Measurement> relativeLatency(
    std::span<const float> reference, std::span<const float> referenceRecording,
    std::span<const float> outputRecording, double sampleRate, std::optional<FrequencyBand> band);

}  // namespace ondrel::AcousticEstimator
