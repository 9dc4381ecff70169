#include "app/views/kit/wheel_routing.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {

bool vertical(double dx, double dy) {
    return std::fabs(dx) < std::fabs(dy);
}

}  // namespace

WheelRouting::Decision WheelRouting::pass(const WheelInput& input) {
    lastPassed_ = input.time;
    carryFor_ = nullptr;
    carry_ = 0;
    return {};
}

WheelRouting::Decision WheelRouting::turn(Id id, const WheelInput& input, double dy) {
    Decision decision{id, false, true, 0};
    // Positive d: the wheel rolled away from the user or the fingers moved up.
    const double d = input.inverted ? -dy : dy;
    if (d == 0 || !std::isfinite(d)) return decision;
    if (input.precise) {
        decision.steps = d / 10;  // ten points of travel make one step
        return decision;
    }
    // Whole notches: fine-resolution wheels send parts of a notch that add up.
    if (carryFor_ != id) carry_ = 0;
    carryFor_ = id;
    carry_ += d;
    decision.steps = std::trunc(carry_ + (carry_ > 0 ? 1e-9 : -1e-9));
    carry_ -= decision.steps;
    return decision;
}

WheelRouting::Decision WheelRouting::route(const WheelInput& input, std::optional<Hit> hit) {
    using Phase = WheelInput::Phase;
    switch (input.phase) {
        case Phase::none: {
            if (!hit) return pass(input);
            double dx = input.deltaX, dy = input.deltaY;
            // A classic wheel turned with Shift reports its notch as horizontal.
            if (hit->shiftable && input.shift && !input.precise && dy == 0) std::swap(dx, dy);
            if (!vertical(dx, dy)) return pass(input);
            if (input.time - lastPassed_ < 0.3) return pass(input);
            return turn(hit->id, input, dy);
        }
        case Phase::other:
            return {};
        case Phase::began: {
            owner_ = nullptr;
            decided_ = false;
            beganPassed_ = false;
            candidate_ = hit && input.time - lastPassed_ >= 0.3 ? hit->id : nullptr;
            if (input.deltaX == 0 && input.deltaY == 0) {
                beganPassed_ = true;
                return {};
            }
            decided_ = true;
            if (candidate_ != nullptr && vertical(input.deltaX, input.deltaY)) {
                owner_ = candidate_;
                return turn(owner_, input, input.deltaY);
            }
            beganPassed_ = true;
            return pass(input);
        }
        case Phase::changed: {
            if (!decided_) {
                if (input.deltaX == 0 && input.deltaY == 0) return {};
                decided_ = true;
                if (candidate_ == nullptr || !vertical(input.deltaX, input.deltaY))
                    return pass(input);
                owner_ = candidate_;
                return turn(owner_, input, input.deltaY);
            }
            if (owner_ == nullptr) return pass(input);
            return turn(owner_, input, input.deltaY);
        }
        case Phase::ended:
            if (owner_ == nullptr) return pass(input);
            return {owner_, true, !beganPassed_, 0};
        case Phase::momentum:
            if (owner_ == nullptr) return pass(input);
            return {nullptr, false, true, 0};
        case Phase::momentumEnded:
            if (owner_ == nullptr) return pass(input);
            owner_ = nullptr;
            return {nullptr, false, true, 0};
    }
    return {};
}

bool WheelTurner::apply(const WheelControl& control, double steps, bool shift) {
    const double size = shift && control.shiftStep ? *control.shiftStep : control.step;
    const double start = turn_ ? turn_->start : control.value;
    double travel = (turn_ ? turn_->travel : 0) + steps * size;
    const double target = start + travel;
    double clamped = target <= control.lower ? control.lower : target;
    if (control.upper < clamped) clamped = control.upper;
    if (clamped != target) travel = clamped - start;
    turn_ = WheelTurn{start, travel};
    double value = clamped;
    if (control.whole) value = std::clamp(std::round(clamped), control.lower, control.upper);
    if (value == sent_.value_or(control.value)) return false;
    sent_ = value;
    if (control.change) control.change(value);
    return true;
}

void WheelTurner::finish(const WheelControl& control) {
    if (!turn_) return;
    turn_.reset();
    sent_.reset();
    if (control.end) control.end();
}

}  // namespace ondrel
