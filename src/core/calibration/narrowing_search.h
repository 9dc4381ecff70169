#pragma once
// The A/B search of the listening method: two candidate delays are played in turn and the
// person says which sounded tighter; every answer narrows the interval that holds the
// answer. A plain value; any thread.

#include "core/calibration/delay_calibration.h"

namespace ondrel {

struct NarrowingSearch {
    static constexpr int maximumRounds = 10;

    enum class Choice { a, b, cannotTell };

    struct Candidates {
        double a = 0;
        double b = 0;
    };

    double low = 0;   // ms
    double high = 0;  // ms
    int rounds = 0;

    // The interval centre ± spread, within the range. A centre or spread that is not a
    // finite number searches the whole range.
    NarrowingSearch(double around, double spread, LatencyRange range);

    Candidates candidates() const;
    bool isResolved() const;
    double bestMs() const;
    void answer(Choice choice);
};

}  // namespace ondrel
