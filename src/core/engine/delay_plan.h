#pragma once
// How long each engine slot waits so that every output lands at the listener together.
// A pure calculation: the caller keeps the one piece of memory it needs (which outputs were
// in the fast group last time) and passes it back as wasFast. Main thread, but it touches
// no shared state.
//
// Units: milliseconds. An output's offset is the user's own delay for it (positive plays it
// later); its latency is everything between the engine and the listener's ear. The output
// with the smallest offset − latency (in practice the slowest) is the reference and gets 0;
// every other output waits for it.

#include <vector>

#include "core/settings/playback_mode.h"

namespace ondrel {

struct DelayPlan {
    struct GroupPlan {
        std::vector<double> delays;  // ms, one per output, never negative
        std::vector<bool> fast;      // one per output: in the instant mode's fast group
        bool operator==(const GroupPlan&) const = default;
    };

    struct Range {
        double lowerMs;
        double upperMs;
    };
    // The range of a user's delay offset.
    static constexpr Range range{-5000.0, 5000.0};
    // An output within this of the lowest latency joins the fast group…
    static constexpr double fastJoinMs = 50.0;
    // …and one that was already fast stays while within this (hysteresis).
    static constexpr double fastLeaveMs = 80.0;

    // One delay per output (as many as the shorter of offsets and latencies), aligned against
    // the smallest offset − latency among the counted outputs (all outputs when none is
    // counted). Entries missing from `counted` count as not counted. Offsets or latencies
    // that are not finite count as 0.
    static std::vector<double> engineDelays(const std::vector<double>& offsetsMs,
                                            const std::vector<double>& latenciesMs,
                                            const std::vector<bool>& counted);
    // Every output counted.
    static std::vector<double> engineDelays(const std::vector<double>& offsetsMs,
                                            const std::vector<double>& latenciesMs);
    // Offsets alone: each minus the smallest.
    static std::vector<double> engineDelays(const std::vector<double>& offsetsMs);

    // The plan for a playback mode. `wasFast` may be shorter than the outputs (a missing
    // entry is not fast); `syncSlow` is "Keep slower speakers in sync". Both result lists
    // have one entry per output.
    static GroupPlan plan(const std::vector<double>& offsetsMs,
                          const std::vector<double>& latenciesMs, const std::vector<bool>& counted,
                          PlaybackMode mode, bool syncSlow, const std::vector<bool>& wasFast);
};

}  // namespace ondrel
