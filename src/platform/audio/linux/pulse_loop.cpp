#include "platform/audio/linux/pulse_loop.h"

#include <pthread.h>
#include <pulse/timeval.h>

#include <algorithm>

#include "platform/clock/host_clock.h"
#include "platform/dispatch/thread_priority.h"

namespace ondrel {

namespace {

bool othersReady(const pollfd* fds, nfds_t count, int wakeFd) {
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].fd != wakeFd && fds[i].revents != 0) return true;
    }
    return false;
}

// Hides (and shows again) every descriptor but the loop's wake-up from poll: a negative
// descriptor is skipped. The loop only ever polls valid (non-negative) descriptors.
void hideOthers(pollfd* fds, nfds_t count, int wakeFd) {
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].fd >= 0 && fds[i].fd != wakeFd) fds[i].fd = ~fds[i].fd;
    }
}
void showOthers(pollfd* fds, nfds_t count) {
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].fd < 0) fds[i].fd = ~fds[i].fd;
    }
}

// Milliseconds to sleep for `ns` (rounded up), within the loop's own timeout.
int waitMs(int64_t ns, int timeoutMs) {
    const int ms = static_cast<int>(std::max<int64_t>((ns + 999'999) / 1'000'000, 0));
    return timeoutMs >= 0 ? std::min(ms, timeoutMs) : ms;
}

}  // namespace

PulseLoop::PulseLoop(const char* threadName, int32_t realtimePriority)
    : name_(threadName), realtimePriority_(realtimePriority) {
    loop_ = pa_mainloop_new();
    api_ = pa_mainloop_get_api(loop_);
    pa_mainloop_set_poll_func(loop_, &PulseLoop::onPoll, this);
}

PulseLoop::~PulseLoop() {
    stop();
    pa_mainloop_free(loop_);
}

void PulseLoop::start() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (thread_.joinable()) return;
    // One turn here, before anything else is added, shows which descriptor is the loop's own.
    pa_mainloop_iterate(loop_, 0, nullptr);
    thread_ = std::thread([this] { run(name_); });
    loopThread_ = thread_.get_id();
}

void PulseLoop::stop() {
    if (!thread_.joinable() || inThread()) return;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        pa_mainloop_quit(loop_, 0);
    }
    thread_.join();
    loopThread_ = {};
}

bool PulseLoop::inThread() const {
    return std::this_thread::get_id() == loopThread_;
}

void PulseLoop::wait() {
    // A thread waiting for the server's answer is never kept waiting by gathering.
    if (waiters_++ == 0 && gatherNs_ > 0) pa_mainloop_wakeup(loop_);
    cond_.wait(mutex_);
    --waiters_;
}

void PulseLoop::run(const char* name) {
    pthread_setname_np(pthread_self(), name);
    // Before the lock: asking RealtimeKit may wait for the system bus, and the thread that
    // started the loop goes on to connect meanwhile.
    if (realtimePriority_ > 0) raiseThisThread(realtimePriority_);
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    int result = 0;
    pa_mainloop_run(loop_, &result);
}

int PulseLoop::onPoll(pollfd* fds, unsigned long count, int timeoutMs, void* self) {
    return static_cast<PulseLoop*>(self)->poll(fds, count, timeoutMs);
}

int PulseLoop::poll(pollfd* fds, nfds_t count, int timeoutMs) {
    if (wakeFd_ == -2) wakeFd_ = count == 1 ? fds[0].fd : -1;
    const int64_t gatherNs = waiters_ == 0 && wakeFd_ >= 0 ? gatherNs_ : 0;
    // The loop runs with the lock held and lets it go only while it sleeps here.
    mutex_.unlock();
    int result;
    if (gatherNs > 0) {
        result = gatheredPoll(fds, count, timeoutMs, gatherNs);
    } else {
        draining_ = false;
        result = ::poll(fds, count, timeoutMs);
    }
    mutex_.lock();
    return result;
}

int PulseLoop::gatheredPoll(pollfd* fds, nfds_t count, int timeoutMs, int64_t gatherNs) {
    auto now = static_cast<int64_t>(monotonicTicks());
    // Read afresh each time: a service may have moved the expectation.
    const auto opensNs = [&] { return expectedNs_ - gatherNs / 5; };
    const auto closesNs = [&] { return expectedNs_ + gatherNs; };
    const auto holding = [&] { return expectedNs_ > 0 && now < opensNs(); };
    const auto expecting = [&] { return expectedNs_ > 0 && now >= opensNs() && now < closesNs(); };
    if (draining_ || (now >= nextServiceNs_ && !holding() && !expecting())) {
        // A service: everything is polled, and polled again (without sleeping) after each
        // dispatch until nothing more waits.
        const int result = ::poll(fds, count, draining_ ? 0 : timeoutMs);
        if (result > 0 && othersReady(fds, count, wakeFd_)) {
            draining_ = true;
            return result;
        }
        if (result != 0 || !draining_) return result;  // a call, an error or a timer
        draining_ = false;
        now = static_cast<int64_t>(monotonicTicks());
        nextServiceNs_ = now + gatherNs;
    }
    if (expecting()) {
        // The expected message is due: whatever comes is taken at once until it has come.
        const int result = ::poll(fds, count, waitMs(closesNs() - now, timeoutMs));
        if (result > 0 && othersReady(fds, count, wakeFd_)) draining_ = true;
        return result;
    }
    // Until the next service (or the expected message, sooner or later than that): timers and
    // other threads' calls only.
    const int64_t untilNs = holding() ? opensNs() : nextServiceNs_;
    hideOthers(fds, count, wakeFd_);
    const int result = ::poll(fds, count, waitMs(untilNs - now, timeoutMs));
    showOthers(fds, count);
    return result;
}

pa_time_event* PulseLoop::timerIn(pa_usec_t afterUsec, pa_time_event_cb_t callback,
                                  void* userdata) {
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), afterUsec);
    return api_->time_new(api_, &when, callback, userdata);
}

}  // namespace ondrel
