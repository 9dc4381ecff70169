#pragma once
// Counts wrong pairing codes and locks pairing after five in a row (or as many as given). Each lock
// of a run lasts twice the one before (30 s, 60 s, ... at most an hour); a run of locks starts over
// when a lock begins more than an hour after the previous one ended, or after a successful pairing.
// Times are monotonic seconds. Plain data, kept in memory only: a relaunch starts it free.

namespace ondrel {

class PairingLimiter {
  public:
    static constexpr int triesBeforeLock = 5;

    explicit PairingLimiter(int tries = triesBeforeLock) : tries_(tries) {}
    static constexpr double baseLockSec = 30;
    static constexpr double maxLockSec = 3600;
    // A new lock later than this after the previous lock's end starts a new run.
    static constexpr double strikeMemorySec = 3600;

    bool isLocked(double now) const;
    // Whole seconds until the lock ends, rounded up; 0 when free.
    int secondsLeft(double now) const;
    // Counts one wrong code; true when this miss starts a lock.
    bool recordMiss(double now);
    void recordSuccess();
    // No miss counted and no lock run that still counts: forgetting it changes nothing.
    bool isIdle(double now) const;

  private:
    int tries_;
    int misses_ = 0;
    int strikes_ = 0;
    bool hasLock_ = false;
    double lockedUntil_ = 0;
    double lastLock_ = 0;
};

}  // namespace ondrel
