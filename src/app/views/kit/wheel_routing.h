#pragma once
// Which control the scroll wheel turns: per trackpad gesture the first movement decides
// between the control under the pointer (a vertical start) and the page (a horizontal start,
// no control, or within 0.3 s of the page scrolling); a classic wheel is decided event by
// event. Pure; main thread.

#include <functional>
#include <optional>

namespace ondrel {

// What a control offers to the wheel; rebuilt by the control on every update.
struct WheelControl {
    double value = 0;
    double lower = 0, upper = 1;  // the values the wheel may reach
    double step = 0;              // change for one step
    std::optional<double> shiftStep;
    bool whole = false;  // values are whole numbers
    std::function<void(double)> change;
    std::function<void()> end;
};

// One turn in progress: the value it started from and how far it has turned.
struct WheelTurn {
    double start = 0;
    double travel = 0;
    bool operator==(const WheelTurn&) const = default;
};

struct WheelInput {
    enum class Phase { none, began, changed, ended, momentum, momentumEnded, other };
    Phase phase = Phase::none;
    // Precise: points; classic: notches (a notch is 120 angle units at any wheel resolution).
    double deltaX = 0;
    double deltaY = 0;
    bool precise = false;
    bool inverted = false;
    bool shift = false;
    double time = 0;  // seconds
};

class WheelRouting {
  public:
    using Id = const void*;
    struct Hit {
        Id id = nullptr;
        bool shiftable = false;
    };
    struct Decision {
        Id target = nullptr;
        bool ends = false;
        bool consumes = false;
        double steps = 0;
        bool operator==(const Decision&) const = default;
    };

    Decision route(const WheelInput& input, std::optional<Hit> hit);

    double lastPassed() const { return lastPassed_; }
    Id owner() const { return owner_; }

  private:
    Decision pass(const WheelInput& input);
    Decision turn(Id id, const WheelInput& input, double dy);

    double lastPassed_ = -1e300;
    Id candidate_ = nullptr;
    Id owner_ = nullptr;
    bool decided_ = false;
    bool beganPassed_ = false;
    // Classic wheels: the part of a notch not yet turned into a whole step, for one target.
    Id carryFor_ = nullptr;
    double carry_ = 0;
};

// Applies wheel steps to one control: the turn accumulates travel from the value it started
// at, never runs past the limits, and reports only values that differ from the last reported.
class WheelTurner {
  public:
    // Answers whether change() was called.
    bool apply(const WheelControl& control, double steps, bool shift);
    // Ends the turn; calls end() once when one was in progress.
    void finish(const WheelControl& control);
    bool turning() const { return turn_.has_value(); }
    std::optional<WheelTurn> turn() const { return turn_; }

  private:
    std::optional<WheelTurn> turn_;
    std::optional<double> sent_;
};

}  // namespace ondrel
