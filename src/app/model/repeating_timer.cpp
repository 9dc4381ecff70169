#include "app/model/repeating_timer.h"

#include <algorithm>

#include "platform/clock/clock.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

struct RepeatingTimer::State {
    double interval = 1;
    double nextDue = 0;
    bool valid = true;
    std::function<void()> tick;
};

namespace {

void schedule(const std::shared_ptr<RepeatingTimer::State>& state) {
    const double wait = std::max(0.0, state->nextDue - monotonicNow());
    std::weak_ptr<RepeatingTimer::State> weak = state;
    mainQueue().asyncAfter(wait, [weak] {
        auto state = weak.lock();
        if (!state || !state->valid) return;
        state->nextDue += state->interval;
        // After a long stall, skip the missed firings rather than catch up in a burst.
        const double now = monotonicNow();
        if (state->nextDue <= now) state->nextDue = now + state->interval;
        schedule(state);
        auto tick = state->tick;  // the tick may invalidate (and release) the timer
        tick();
    });
}

}  // namespace

RepeatingTimer::RepeatingTimer(double intervalSec, std::function<void()> tick)
    : state_(std::make_shared<State>()) {
    state_->interval = intervalSec > 0 ? intervalSec : 1.0;
    state_->nextDue = monotonicNow() + state_->interval;
    state_->tick = std::move(tick);
    schedule(state_);
}

RepeatingTimer::~RepeatingTimer() {
    invalidate();
}

void RepeatingTimer::invalidate() {
    state_->valid = false;
}

bool RepeatingTimer::isValid() const {
    return state_->valid;
}

double RepeatingTimer::interval() const {
    return state_->interval;
}

}  // namespace ondrel
