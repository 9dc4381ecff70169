#pragma once
// The wrong-code limits of pairing: one PairingLimiter per phone address, so that a stranger
// guessing codes locks out only its own address while a phone elsewhere still pairs, and one
// over every address with a higher count, which still stops a guesser spread over many
// addresses. Times are monotonic seconds. Main thread; kept in memory only.

#include <map>
#include <string>

#include "core/remote/pairing_limiter.h"

namespace ondrel {

class PairingLimits {
  public:
    // Wrong codes from all addresses together before every address is locked.
    static constexpr int triesBeforeGlobalLock = 20;
    // Beyond this many remembered addresses, idle ones are forgotten.
    static constexpr size_t addressesKept = 256;

    bool isLocked(const std::string& address, double now) const;
    // Whole seconds until `address` may pair again; 0 when it may now.
    int secondsLeft(const std::string& address, double now) const;
    // Counts one wrong code from `address`; true when it locks that address (or all of them).
    bool recordMiss(const std::string& address, double now);
    // A phone paired from `address`: its count starts over; the global one too.
    void recordSuccess(const std::string& address);

  private:
    std::map<std::string, PairingLimiter> byAddress_;
    PairingLimiter all_{triesBeforeGlobalLock};
};

}  // namespace ondrel
