#pragma once
// The thread that runs the sound server's main loop, with the lock every other thread takes to
// reach the connection (as the library's threaded main loop, which it replaces).
//
// While a gathering interval is set, the server's messages (stream requests, captured blocks,
// the server giving written blocks back) are taken in one go at most once per interval instead
// of one wake-up each: between such services the thread sleeps on its timers and on the
// wake-ups of other threads' calls only. A service lasts until nothing more is waiting, so a
// burst of messages is never spread over several intervals, and nothing is gathered while
// another thread waits for the server's answer.
//
// A message whose moment is known (a capture delivery) can be expected: the server's messages
// then wait until just before that moment, however long the interval, and from then on each is
// taken as it comes until the expected one has been served or an interval has passed.
//
// The IO procs run on this thread, so it asks for real-time scheduling when it starts: at the
// default policy a machine with every core busy wakes it late, and the outputs' streams run dry
// while the server waits for their next blocks.

#include <poll.h>
#include <pulse/mainloop.h>
#include <pulse/sample.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace ondrel {

class PulseLoop {
  public:
    // `realtimePriority` 0 keeps the default policy.
    PulseLoop(const char* threadName, int32_t realtimePriority);
    ~PulseLoop();  // stops the thread first
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    pa_mainloop_api* api() { return api_; }
    // A one-shot timer on this loop, `afterUsec` from now; freed with api()->time_free.
    pa_time_event* timerIn(pa_usec_t afterUsec, pa_time_event_cb_t callback, void* userdata);
    void start();
    // Ends the thread (from any other thread, without the lock).
    void stop();

    // The lock may be taken again by the thread holding it.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool inThread() const;
    // With the lock held once, outside the loop's thread: sleeps until signal().
    void wait();
    void signal() { cond_.notify_all(); }

    // With the lock held: how long the server's messages may wait for the next service (0: each
    // is taken as it comes).
    void setGatherNs(int64_t ns) { gatherNs_ = ns; }
    int64_t gatherNs() const { return gatherNs_; }
    // With the lock held, while gathering: the next message that matters is expected at `ns`
    // on the monotonic clock (0: none is expected). Messages are taken as they come from a
    // fifth of an interval before that moment to an interval after it; a new expectation
    // replaces the last.
    void expectMessageAt(int64_t ns) { expectedNs_ = ns; }

  private:
    static int onPoll(pollfd* fds, unsigned long count, int timeoutMs, void* self);
    int poll(pollfd* fds, nfds_t count, int timeoutMs);
    int gatheredPoll(pollfd* fds, nfds_t count, int timeoutMs, int64_t gatherNs);
    void run(const char* name);

    pa_mainloop* loop_ = nullptr;
    pa_mainloop_api* api_ = nullptr;
    std::recursive_mutex mutex_;
    std::condition_variable_any cond_;
    std::thread thread_;
    std::thread::id loopThread_;
    const char* name_;
    int32_t realtimePriority_;
    // Under the lock.
    int64_t gatherNs_ = 0;
    int64_t expectedNs_ = 0;
    int waiters_ = 0;
    // The loop's own wake-up descriptor (the one it polls before anything else is added); -1
    // when unknown, which turns gathering off.
    int wakeFd_ = -2;
    // The loop thread's own.
    bool draining_ = false;
    int64_t nextServiceNs_ = 0;
};

}  // namespace ondrel
