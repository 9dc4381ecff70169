#include "core/engine/delay_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ondrel {

namespace {

bool flagAt(const std::vector<bool>& flags, size_t i) {
    return i < flags.size() && flags[i];
}

double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

std::vector<double> DelayPlan::engineDelays(const std::vector<double>& offsetsMs,
                                            const std::vector<double>& latenciesMs,
                                            const std::vector<bool>& counted) {
    const size_t count = std::min(offsetsMs.size(), latenciesMs.size());
    std::vector<double> differences(count);
    for (size_t i = 0; i < count; ++i) {
        differences[i] = finiteOrZero(offsetsMs[i]) - finiteOrZero(latenciesMs[i]);
    }
    if (count == 0) return {};

    double reference = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < count; ++i) {
        if (flagAt(counted, i)) reference = std::min(reference, differences[i]);
    }
    if (std::isinf(reference)) {
        reference = *std::min_element(differences.begin(), differences.end());
    }

    std::vector<double> delays(count);
    for (size_t i = 0; i < count; ++i) delays[i] = std::max(differences[i] - reference, 0.0);
    return delays;
}

std::vector<double> DelayPlan::engineDelays(const std::vector<double>& offsetsMs,
                                            const std::vector<double>& latenciesMs) {
    return engineDelays(offsetsMs, latenciesMs, std::vector<bool>(latenciesMs.size(), true));
}

std::vector<double> DelayPlan::engineDelays(const std::vector<double>& offsetsMs) {
    return engineDelays(offsetsMs, std::vector<double>(offsetsMs.size(), 0.0));
}

DelayPlan::GroupPlan DelayPlan::plan(const std::vector<double>& offsetsMs,
                                     const std::vector<double>& latenciesMs,
                                     const std::vector<bool>& counted, PlaybackMode mode,
                                     bool syncSlow, const std::vector<bool>& wasFast) {
    const size_t count = std::min(offsetsMs.size(), latenciesMs.size());
    std::vector<bool> countedFlags(count);
    for (size_t i = 0; i < count; ++i) countedFlags[i] = flagAt(counted, i);

    double lowest = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < count; ++i) {
        if (countedFlags[i]) lowest = std::min(lowest, finiteOrZero(latenciesMs[i]));
    }
    // Together, or instant with nothing counted: one group of every counted output.
    if (mode == PlaybackMode::together || std::isinf(lowest)) {
        return {engineDelays(offsetsMs, latenciesMs, countedFlags), countedFlags};
    }

    std::vector<bool> fast(count), slow(count);
    bool anySlow = false;
    for (size_t i = 0; i < count; ++i) {
        const double limitMs = flagAt(wasFast, i) ? fastLeaveMs : fastJoinMs;
        fast[i] = countedFlags[i] && finiteOrZero(latenciesMs[i]) - lowest <= limitMs;
        slow[i] = countedFlags[i] && !fast[i];
        anySlow = anySlow || slow[i];
    }

    // The fast group is aligned among itself only; everyone else starts at 0.
    std::vector<double> delays(count, 0.0);
    const std::vector<double> fastDelays = engineDelays(offsetsMs, latenciesMs, fast);
    for (size_t i = 0; i < count; ++i) {
        if (fast[i]) delays[i] = fastDelays[i];
    }
    if (syncSlow && anySlow) {
        const std::vector<double> slowDelays = engineDelays(offsetsMs, latenciesMs, slow);
        for (size_t i = 0; i < count; ++i) {
            if (slow[i]) delays[i] = slowDelays[i];
        }
    }
    return {delays, fast};
}

}  // namespace ondrel
