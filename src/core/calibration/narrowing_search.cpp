#include "core/calibration/narrowing_search.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {

constexpr double resolvedSpanMs = 4;

}  // namespace

NarrowingSearch::NarrowingSearch(double around, double spread, LatencyRange range) {
    if (std::isfinite(around) && std::isfinite(spread)) {
        low = std::max(range.lowerMs, around - spread);
        high = std::min(around + spread, range.upperMs);
    } else {
        low = range.lowerMs;
        high = range.upperMs;
    }
}

NarrowingSearch::Candidates NarrowingSearch::candidates() const {
    const double span = high - low;
    return {low + span / 4, high - span / 4};
}

bool NarrowingSearch::isResolved() const {
    return high - low <= resolvedSpanMs || rounds >= maximumRounds;
}

double NarrowingSearch::bestMs() const {
    return (low + high) / 2;
}

void NarrowingSearch::answer(Choice choice) {
    ++rounds;
    const double q = (high - low) / 4;
    const Candidates c = candidates();
    const double mid = (c.a + c.b) / 2;
    switch (choice) {
        case Choice::a:
            high = mid;
            break;
        case Choice::b:
            low = mid;
            break;
        case Choice::cannotTell:
            low += q / 2;
            high -= q / 2;
            break;
    }
}

}  // namespace ondrel
