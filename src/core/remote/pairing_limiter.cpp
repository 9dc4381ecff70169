#include "core/remote/pairing_limiter.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

bool PairingLimiter::isLocked(double now) const {
    return hasLock_ && now < lockedUntil_;
}

int PairingLimiter::secondsLeft(double now) const {
    if (!isLocked(now)) return 0;
    return static_cast<int>(std::ceil(lockedUntil_ - now));
}

bool PairingLimiter::recordMiss(double now) {
    if (++misses_ < tries_) return false;
    misses_ = 0;
    if (hasLock_ && now - lastLock_ > strikeMemorySec) strikes_ = 0;
    // 2^strikes overflows nothing: the length is capped long before 2^31.
    const double length = std::min(maxLockSec, baseLockSec * std::exp2(std::min(strikes_, 16)));
    ++strikes_;
    hasLock_ = true;
    lockedUntil_ = now + length;
    lastLock_ = lockedUntil_;
    return true;
}

bool PairingLimiter::isIdle(double now) const {
    return misses_ == 0 && (!hasLock_ || now - lastLock_ > strikeMemorySec);
}

void PairingLimiter::recordSuccess() {
    misses_ = 0;
    strikes_ = 0;
    hasLock_ = false;
    lockedUntil_ = 0;
    lastLock_ = 0;
}

}  // namespace ondrel
