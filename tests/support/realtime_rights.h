#pragma once
// Whether this process may give a thread a real-time policy itself (root, or RLIMIT_RTPRIO), as
// the sound layers then do for the threads that serve their streams. Tried on a thread of its
// own, whose policy ends with it.

#include <sched.h>

#include <thread>

namespace ondrel::testkit {

inline bool processMayUseRealtime() {
    bool may = false;
    std::thread([&may] {
        sched_param param{};
        param.sched_priority = 1;
        may = sched_setscheduler(0, SCHED_RR, &param) == 0;
    }).join();
    return may;
}

}  // namespace ondrel::testkit
