#pragma once
// Clicks in a recording: a train of short tone bursts played into the computer's capture is
// heard on two outputs, each recorded on a channel of its own; the offset of every click on the
// second channel from the same click on the first, to a fraction of a sample.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ondrel::testkit {

// One click: a 3 kHz burst of `kClickFrames` frames under a Hann window.
inline constexpr uint32_t kClickFrames = 96;
std::vector<float> clickTrain(uint32_t rateHz, uint32_t channels, int clicks, double periodSec,
                              double leadSec);

// Where the clicks begin on one channel of an interleaved recording: a frame above `threshold`
// after at least `quietSec` below it.
std::vector<size_t> clickOnsets(const std::vector<float>& interleaved, uint32_t channels,
                                uint32_t channel, double rateHz, float threshold = 0.05f,
                                double quietSec = 0.1);

// The lag of `other` against `reference` (frames, positive when `other` is later) that
// correlates best around the reference click at `at`, searched within `guess` ± `span` frames
// and refined between samples by a parabola through the peak. None when the peak is at the edge
// of the search.
std::optional<double> clickLag(const std::vector<float>& interleaved, uint32_t channels,
                               uint32_t reference, uint32_t other, size_t at, long guess,
                               long span);

struct ClickOffsets {
    size_t referenceClicks = 0;     // clicks heard on the reference channel
    size_t lost = 0;                // of those, clicks with no match on the other channel
    std::vector<size_t> lostAt;     // their places among the reference clicks
    std::vector<double> offsetsMs;  // in click order, positive when the other channel is late
    double medianMs = 0;
    double p95Ms = 0;           // 95th percentile of the distance from the median
    double jitterMs = 0;        // standard deviation
    double largestStepMs = 0;   // largest change from one click to the next
    std::vector<double> atSec;  // each offset's reference click, seconds into the recording
    // How fast the offset moves (µs a second, positive when the other channel falls behind): the
    // median slope between clicks 2 s apart with no step of 1 ms or more between neighbours.
    // No rate up to 1,000 ppm moves the offset by half a millisecond between clicks half a second
    // apart, so a step is a stall, the jump back onto the timeline or a move of an output, not
    // drift; the median leaves out the few slopes a glide after a move leaves. NaN when no two
    // clicks are that far apart without a step between them: the drift is then unknown.
    double driftUsPerSec = 0;
};

// The median slope (µs a second) of `valuesMs` against `atSec` between each point and the first
// at least `apartSec` after it, where no neighbours in between differ by `stepMs` or more; NaN
// without such a pair.
double medianSlopeUsPerSec(const std::vector<double>& atSec, const std::vector<double>& valuesMs,
                           double apartSec, double stepMs);

// Every reference click matched with the other channel's click nearest to `expectedSec` after
// it, within `windowSec` of that.
ClickOffsets measureClickOffsets(const std::vector<float>& interleaved, uint32_t channels,
                                 uint32_t reference, uint32_t other, double rateHz,
                                 double expectedSec = 0, double windowSec = 0.24);

}  // namespace ondrel::testkit
