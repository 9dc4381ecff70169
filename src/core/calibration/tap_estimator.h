#pragma once
// Tapping along with a click: how long after each heard click the person tapped. Kept taps
// are never forgotten, so a ragged start settles only once later taps pull the spread of
// them all down. A plain value; any thread.

#include <optional>
#include <vector>

namespace ondrel {

struct TapEstimator {
    std::vector<double> offsetsMs;

    // Both absolute times in seconds. A tap before its click, more than 400 ms after it,
    // or at no number, is dropped.
    void add(double clickAt, double tappedAt);
    int count() const { return static_cast<int>(offsetsMs.size()); }
    std::optional<double> medianMs() const;
    // The middle absolute deviation from the median (the upper middle for an even count).
    std::optional<double> spreadMs() const;
    bool settled(int minimumTaps) const;

    static std::optional<double> latencyMs(const TapEstimator& reference,
                                           const TapEstimator& output);
};

}  // namespace ondrel
