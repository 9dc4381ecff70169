// The drift measure of the click offsets on made series: it reads the rate whatever steps the
// offsets take besides (a stall's click, an output's move and the jump back), and no rate from
// steps alone.

#include "e2e/guest/click_offsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace ondrel::testkit {
namespace {

struct MadeSeries {
    const char* name;
    double usPerSec;  // the rate the offsets move at
    double stepMs;  // a step of the offset every `stepEverySec` (0: none), alternately up and down
    double stepEverySec;
    bool stalls;  // a click 30 ms late every 20 s
};

TEST(ClickDrift, ReadsTheRateAndLeavesOutSteps) {
    const MadeSeries cases[] = {{"a steady rate", 275, 0, 0, false},
                                {"the fastest rate a page must hold", -1000, 0, 0, false},
                                {"no rate, moves of 1.5 ms", 0, 1.5, 6, false},
                                {"a small rate, moves of 3 ms and stalls", 20, 3, 8, true},
                                {"a rate the moves go against", -60, 1.2, 5, true}};
    for (const MadeSeries& made : cases) {
        SCOPED_TRACE(made.name);
        std::mt19937 random(7);
        std::normal_distribution<double> scatter(0, 0.005);  // the clicks' own, in ms
        std::vector<double> atSec, offsetsMs;
        double moved = 0;
        for (int k = 0; k < 120; ++k) {
            const double at = 0.5 * k;
            if (made.stepMs != 0 && k > 0 && std::fmod(at, made.stepEverySec) == 0) {
                moved += (static_cast<int>(at / made.stepEverySec) % 2 ? 1 : -1) * made.stepMs;
            }
            const bool stalled = made.stalls && k % 40 == 39;
            atSec.push_back(at);
            offsetsMs.push_back(made.usPerSec * at / 1000 + moved + (stalled ? 30 : 0) +
                                scatter(random));
        }
        EXPECT_NEAR(medianSlopeUsPerSec(atSec, offsetsMs, 2.0, 1.0), made.usPerSec, 5.0);
    }
}

TEST(ClickDrift, IsUnknownWhenEveryClickStepped) {
    std::vector<double> atSec, offsetsMs;
    for (int k = 0; k < 40; ++k) {
        atSec.push_back(0.5 * k);
        offsetsMs.push_back(k % 2 ? 2.0 : 0.0);
    }
    EXPECT_TRUE(std::isnan(medianSlopeUsPerSec(atSec, offsetsMs, 2.0, 1.0)));
}

}  // namespace
}  // namespace ondrel::testkit
