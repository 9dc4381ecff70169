#pragma once
// The microphone method's last step: two recordings of the same sweep, one through the
// reference and one through the output, become how much later the output is heard and what
// the run ends with. Each recording carries two host-time stamps (its first sample, and the
// sweep's first presented frame), so the arrivals are measured from the same point of the
// playing chain whatever block boundary each window opened on. Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>

#include "core/calibration/delay_calibration.h"
#include "remotekit/acoustic/chirp.h"

namespace ondrel::DelayCalibration {

struct StampedRecording {
    std::span<const float> samples;
    uint64_t firstSampleHostTime = 0;  // host ticks (ns) of samples[0]
    uint64_t sweepStartHostTime = 0;   // host ticks (ns) the sweep's first frame was presented
};

// The output's arrival after its sweep started, less the reference's, in ms; none when the
// sweep is not found in either recording.
std::optional<Measurement> stampedRelativeLatency(const Chirp& sweep,
                                                  const StampedRecording& reference,
                                                  const StampedRecording& output,
                                                  double sampleRate);

// How a measurement ends a run.
struct Settled {
    enum class Outcome { done, notHeard, heardTheRoom, tooFar };
    Outcome outcome = Outcome::notHeard;
    double latencyMs = 0;  // the value to store (done) or the one found (tooFar)
    bool operator==(const Settled&) const = default;
};

// A weak arrival (untrusted, yet no spread above kSmearedSpreadMs) was not really heard: only a
// smeared one means the room was heard rather than the speaker.
inline constexpr double kSmearedSpreadMs = 8;
// An output as early as the reference measures a little below 0 about half the time: a value
// less than this far below the range's start is within the stamps' accuracy (about a capture
// plus a playback block) and is stored as the start, not reported as too far out.
inline constexpr double kBelowRangeSlackMs = 20;
Settled settle(const std::optional<Measurement>& measurement, double valueToStoreMs,
               const LatencyRange& range);

}  // namespace ondrel::DelayCalibration
