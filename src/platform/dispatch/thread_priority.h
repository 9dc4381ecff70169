#pragma once
// Real-time scheduling for a thread that keeps time (a network output's pump): at the default
// policy a machine with every core busy wakes it milliseconds late, and it hands its blocks
// over unevenly.
//
// Linux gives a thread a real-time policy (round-robin within its priority; any thread of the
// default policy waits for it) when the process may ask for one (CAP_SYS_NICE, or RLIMIT_RTPRIO
// of at least the priority), or else through RealtimeKit on the system bus, which desktops run
// for exactly this. Children never inherit the policy. A thread that gets neither keeps the
// default policy and runs as before.
//
// Called by the thread to be raised, before its loop starts: the call may wait for the system
// bus for up to a second.

#include <cstdint>

namespace ondrel {

enum class PriorityGranted {
    unchanged,  // the thread keeps the default policy
    direct,     // the process set the policy itself
    realtimeKit,
};

struct PriorityAttempts {
    bool direct = true;
    bool realtimeKit = true;
};

// Raises the calling thread to real-time `priority` (1...99; RealtimeKit may grant less, its
// MaxRealtimePriority); never throws. `attempts` leaves ways out (for tests).
PriorityGranted raiseThisThread(int32_t priority, PriorityAttempts attempts = {});

// What the thread got, for a log line.
const char* describe(PriorityGranted granted);

}  // namespace ondrel
