#include "app/views/kit/wheel_routing.h"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

using Phase = WheelInput::Phase;
using Decision = WheelRouting::Decision;

int knobTag, faderTag;
const WheelRouting::Id knob = &knobTag;
const WheelRouting::Id fader = &faderTag;

WheelInput classic(double notchesY, double t, double notchesX = 0, bool shift = false) {
    return {Phase::none, notchesX, notchesY, false, false, shift, t};
}
WheelInput precise(Phase phase, double dy, double t, double dx = 0) {
    return {phase, dx, dy, true, false, false, t};
}

struct Step {
    WheelInput input;
    std::optional<WheelRouting::Hit> hit;
    Decision expected;
};

void play(const char* name, const std::vector<Step>& steps) {
    WheelRouting routing;
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(routing.route(steps[i].input, steps[i].hit), steps[i].expected)
            << name << ", event " << i;
}

const Decision passed{};
Decision turns(WheelRouting::Id id, double steps) {
    return {id, false, true, steps};
}

TEST(WheelRouting, ClassicWheelEventByEvent) {
    const WheelRouting::Hit overKnob{knob, true};
    const WheelRouting::Hit overFader{fader, false};
    play("one notch turns one step; a fine wheel adds up to a notch",
         {{classic(1, 10), overKnob, turns(knob, 1)},
          {classic(3, 11), overKnob, turns(knob, 3)},
          {classic(0.5, 12), overKnob, turns(knob, 0)},
          {classic(0.5, 12.1), overKnob, turns(knob, 1)},
          {classic(-0.25, 12.2), overKnob, turns(knob, 0)}});
    play("page scrolling keeps the wheel for 0.3 s after each passed event",
         {{classic(1, 10), std::nullopt, passed},
          {classic(1, 10.2), overKnob, passed},
          {classic(1, 10.45), overKnob, passed},
          {classic(1, 10.76), overKnob, turns(knob, 1)}});
    play("horizontal or diagonal goes to the page",
         {{classic(0, 10, 1), overFader, passed}, {classic(1, 11, 1), overFader, passed}});
    play("shift turns a control that has a shift step; others pass",
         {{classic(0, 10, 1, true), overKnob, turns(knob, 1)},
          {classic(0, 11, 1, true), overFader, passed}});
    WheelInput inverted = classic(1, 10);
    inverted.inverted = true;
    play("natural scrolling is turned back", {{inverted, overKnob, turns(knob, -1)}});
}

TEST(WheelRouting, GesturesAreDecidedOnceByTheirFirstMovement) {
    const WheelRouting::Hit overKnob{knob, false};
    play("a vertical start owns the gesture; its momentum reaches nobody",
         {{precise(Phase::began, 25, 10), overKnob, turns(knob, 2.5)},
          {precise(Phase::changed, 4, 10.1, 30), std::nullopt, turns(knob, 0.4)},
          {precise(Phase::ended, 0, 10.2), std::nullopt, {knob, true, true, 0}},
          {precise(Phase::momentum, 8, 10.3), std::nullopt, {nullptr, false, true, 0}},
          {precise(Phase::momentumEnded, 0, 10.4), std::nullopt, {nullptr, false, true, 0}},
          {precise(Phase::momentum, 8, 10.5), std::nullopt, passed}});
    play("a horizontal start scrolls the page to the end",
         {{precise(Phase::began, 1, 10, 3), overKnob, passed},
          {precise(Phase::changed, 9, 10.1), std::nullopt, passed},
          {precise(Phase::ended, 0, 10.2), std::nullopt, passed}});
    play("an exactly diagonal start is not vertical",
         {{precise(Phase::began, 2, 10, -2), overKnob, passed}});
    play("a beginning without movement goes to the window, and so does the end",
         {{precise(Phase::began, 0, 10), overKnob, {}},
          {precise(Phase::changed, 0, 10.05), std::nullopt, {}},
          {precise(Phase::changed, 10, 10.1), std::nullopt, turns(knob, 1)},
          {precise(Phase::ended, 0, 10.2), std::nullopt, {knob, true, false, 0}}});
    play("a gesture started while the page scrolls stays with the page",
         {{classic(1, 10), std::nullopt, passed},
          {precise(Phase::began, 10, 10.1), overKnob, passed},
          {precise(Phase::changed, 10, 10.5), std::nullopt, passed}});
    play("other phases pass quietly",
         {{classic(1, 10), std::nullopt, passed},
          {{Phase::other, 0, 5, true, false, false, 10.25}, overKnob, {}},
          {classic(1, 10.4), overKnob, turns(knob, 1)}});
}

struct TurnProbe {
    std::vector<double> changes;
    int ends = 0;
    WheelControl control(double value, double lower, double upper, double step, bool whole,
                         std::optional<double> shiftStep = std::nullopt) {
        return {value,
                lower,
                upper,
                step,
                shiftStep,
                whole,
                [this](double v) { changes.push_back(v); },
                [this] { ++ends; }};
    }
};

TEST(WheelTurner, TravelClampsAndReportsOnlyNewValues) {
    {
        TurnProbe probe;
        WheelTurner turner;
        const WheelControl control = probe.control(0.5, 0, 1, 0.02, false);
        turner.apply(control, 2.5, false);  // a 25-point swipe
        EXPECT_NEAR(probe.changes.back(), 0.55, 1e-12);
    }
    {
        TurnProbe probe;  // past the upper limit and back: the first step back leaves it
        WheelTurner turner;
        const WheelControl control = probe.control(0.96, 0, 1, 0.02, false);
        for (int i = 0; i < 5; ++i) turner.apply(control, 1, false);
        turner.apply(control, -1, false);
        EXPECT_EQ(probe.changes, (std::vector<double>{0.98, 1.0, 0.98}));
    }
    {
        TurnProbe probe;  // whole numbers: 5.4 shows as 5, 5.8 as 6
        WheelTurner turner;
        const WheelControl control = probe.control(5, -100, 100, 1, true, 10);
        turner.apply(control, 0.4, false);
        EXPECT_TRUE(probe.changes.empty());
        turner.apply(control, 0.4, false);
        EXPECT_EQ(probe.changes, std::vector<double>{6});
        turner.apply(control, 1, true);
        EXPECT_EQ(probe.changes.back(), 16);
        turner.finish(control);
        turner.finish(control);
        EXPECT_EQ(probe.ends, 1);
    }
}

}  // namespace
}  // namespace ondrel
