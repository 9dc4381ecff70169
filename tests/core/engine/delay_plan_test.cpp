#include "core/engine/delay_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ondrel {
namespace {

using Plan = DelayPlan::GroupPlan;
constexpr auto T = PlaybackMode::together;
constexpr auto I = PlaybackMode::instant;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct PlanCase {
    const char* name;
    std::vector<double> offsets, latencies;
    std::vector<bool> counted;
    PlaybackMode mode;
    bool syncSlow;
    std::vector<bool> wasFast;
    Plan expected;
};

TEST(DelayPlan, Plans) {
    // Each row: name; offsets, latencies, counted, mode, syncSlow, wasFast, {delays, fast}.
    // clang-format off
    const PlanCase cases[] = {
        {"together: everyone waits for the slowest",
         {0, 0, 0}, {10, 40, 200}, {true, true, true}, T, false, {}, {{190, 160, 0}, {true, true, true}}},
        {"together: an uncounted output below the reference gets 0, never less",
         {0, 0, 0}, {10, 200, 500}, {true, true, false}, T, false, {}, {{190, 0, 0}, {true, true, false}}},
        {"together: an uncounted output above the reference is aligned too",
         {0, 0, 0}, {10, 200, 50}, {true, true, false}, T, false, {}, {{190, 0, 150}, {true, true, false}}},
        {"together: offsets shift their output later",
         {100, 0, 0}, {10, 40, 200}, {true, true, true}, T, false, {}, {{290, 160, 0}, {true, true, true}}},
        {"together: an offset on the reference output moves the others instead",
         {0, 0, 100}, {10, 40, 200}, {true, true, true}, T, false, {}, {{90, 60, 0}, {true, true, true}}},
        {"together: negative offsets play earlier",
         {-30, 0}, {0, 0}, {true, true}, T, false, {}, {{0, 30}, {true, true}}},
        {"instant: the fast group plays early, slow outputs at 0",
         {0, 0, 0}, {10, 40, 200}, {true, true, true}, I, false, {}, {{30, 0, 0}, {true, true, false}}},
        {"instant: slow outputs aligned among themselves when kept in sync",
         {0, 0, 0, 0}, {10, 40, 200, 250}, {true, true, true, true}, I, true, {}, {{30, 0, 50, 0}, {true, true, false, false}}},
        {"instant: sync with no slow output changes nothing",
         {0, 0}, {10, 40}, {true, true}, I, true, {}, {{30, 0}, {true, true}}},
        {"instant: exactly 50 ms above the lowest joins",
         {0, 0}, {10, 60}, {true, true}, I, false, {}, {{50, 0}, {true, true}}},
        {"instant: 60 ms above does not join when it was not fast",
         {0, 0}, {10, 70}, {true, true}, I, false, {true, false}, {{0, 0}, {true, false}}},
        {"instant: 60 ms above stays when it was fast",
         {0, 0}, {10, 70}, {true, true}, I, false, {true, true}, {{60, 0}, {true, true}}},
        {"instant: exactly 80 ms above stays when it was fast",
         {0, 0}, {10, 90}, {true, true}, I, false, {false, true}, {{80, 0}, {true, true}}},
        {"instant: 80.5 ms above leaves",
         {0, 0}, {10, 90.5}, {true, true}, I, false, {true, true}, {{0, 0}, {true, false}}},
        {"instant: an uncounted output always gets 0",
         {0, 0, 0}, {10, 40, 5}, {true, true, false}, I, true, {true, true, true}, {{30, 0, 0}, {true, true, false}}},
        {"instant: nothing counted behaves as together",
         {0, 0}, {10, 40}, {false, false}, I, true, {}, {{30, 0}, {false, false}}},
        {"no outputs",
         {}, {}, {}, I, true, {}, {{}, {}}},
        // A counted list shorter than the outputs: the missing entries are not counted.
        {"together: short counted list",
         {0, 0, 0}, {10, 40, 200}, {true, true}, T, false, {}, {{30, 0, 0}, {true, true, false}}},
        {"instant: short counted list",
         {0, 0, 0}, {10, 40, 20}, {true}, I, true, {}, {{0, 0, 0}, {true, false, false}}},
        {"counted list longer than the outputs is cut to them",
         {0, 0}, {10, 40, 99}, {true, true, true, true}, T, false, {}, {{30, 0}, {true, true}}},
        {"latencies that are not finite count as 0",
         {0, 0}, {kNaN, 40}, {true, true}, T, false, {}, {{40, 0}, {true, true}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Plan plan =
            DelayPlan::plan(c.offsets, c.latencies, c.counted, c.mode, c.syncSlow, c.wasFast);
        ASSERT_EQ(plan.fast, c.expected.fast);
        ASSERT_EQ(plan.delays.size(), c.expected.delays.size());
        for (size_t i = 0; i < plan.delays.size(); ++i) {
            EXPECT_NEAR(plan.delays[i], c.expected.delays[i], 1e-9) << "output " << i;
        }
    }
}

TEST(DelayPlan, EngineDelaysShortForms) {
    EXPECT_EQ(DelayPlan::engineDelays({250, -100, 0}), (std::vector<double>{350, 0, 100}));
    EXPECT_EQ(DelayPlan::engineDelays({0, 0, 0}, {10, 40, 200}),
              (std::vector<double>{190, 160, 0}));
    // As many outputs as the shorter list.
    EXPECT_EQ(DelayPlan::engineDelays({0, 0, 0}, {10, 40}), (std::vector<double>{30, 0}));
    // Nothing counted: aligned against every output.
    EXPECT_EQ(DelayPlan::engineDelays({0, 0}, {10, 40}, {}), (std::vector<double>{30, 0}));
    EXPECT_TRUE(DelayPlan::engineDelays({}).empty());
    for (const double delay :
         DelayPlan::engineDelays({kNaN, 5, -std::numeric_limits<double>::infinity()})) {
        EXPECT_TRUE(std::isfinite(delay));
        EXPECT_GE(delay, 0.0);
    }
}

TEST(DelayPlan, Constants) {
    EXPECT_EQ(DelayPlan::range.lowerMs, -5000.0);
    EXPECT_EQ(DelayPlan::range.upperMs, 5000.0);
    EXPECT_EQ(DelayPlan::fastJoinMs, 50.0);
    EXPECT_EQ(DelayPlan::fastLeaveMs, 80.0);
}

TEST(DelayPlan, HysteresisKeepsAHoveringOutputInItsGroup) {
    // The model feeds each plan's fast list back in; an output drifting between 40 and 75 ms
    // above the lowest stays fast once it joined, and leaves only past 80 ms.
    std::vector<bool> lastFast;
    std::vector<bool> memberships;
    for (const double above : {40.0, 75.0, 55.0, 79.0, 81.0, 60.0, 45.0}) {
        const Plan plan = DelayPlan::plan({0, 0}, {10, 10 + above}, {true, true},
                                          PlaybackMode::instant, false, lastFast);
        lastFast = plan.fast;
        memberships.push_back(plan.fast[1]);
    }
    EXPECT_EQ(memberships, (std::vector<bool>{true, true, true, true, false, false, true}));
}

}  // namespace
}  // namespace ondrel
