#include "platform/clock/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace ondrel {

namespace {
std::atomic<int64_t> gManualNanos{0};
// To the nearest nanosecond: truncating would put "now" a hair before a time just set, and
// an item due at that time would not run.
int64_t toNanos(double seconds) {
    return std::llround(seconds * 1e9);
}
uint64_t manualTicks() {
    return static_cast<uint64_t>(gManualNanos.load(std::memory_order_relaxed));
}

SystemClock& systemClock() {
    static SystemClock instance;
    return instance;
}
std::atomic<Clock*> gClock{nullptr};
}  // namespace

void SystemClock::sleepFor(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

ManualClock::ManualClock(double startSeconds) {
    gManualNanos.store(toNanos(startSeconds), std::memory_order_relaxed);
    setHostTickSource(&manualTicks);
}

ManualClock::~ManualClock() {
    setHostTickSource(nullptr);
}

double ManualClock::now() const {
    return static_cast<double>(gManualNanos.load(std::memory_order_relaxed)) * 1e-9;
}

void ManualClock::setNow(double seconds) {
    gManualNanos.store(toNanos(seconds), std::memory_order_relaxed);
}

void ManualClock::advance(double seconds) {
    if (seconds < 0) seconds = 0;
    const double from = now();
    const double to = from + seconds;
    setNow(to);
    std::vector<std::pair<int, Observer>> copy;
    {
        std::lock_guard lock(mutex_);
        copy = observers_;
    }
    for (auto& entry : copy) entry.second(from, to);
}

int ManualClock::addObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    const int id = nextObserverId_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void ManualClock::removeObserver(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

Clock& clock() {
    Clock* installed = gClock.load(std::memory_order_acquire);
    return installed ? *installed : systemClock();
}

void setClock(Clock* clock) {
    gClock.store(clock, std::memory_order_release);
}

}  // namespace ondrel
