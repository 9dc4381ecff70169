#pragma once
// The limits on pairing by code, by phone address. Each address has its own wrong-code lock
// (a PairingLimiter), so a guesser locks only itself. Over all addresses together nothing
// locks: wrong codes draw on one shared allowance that refills slowly, and an address with a
// wrong code on record in the last day waits for that allowance before its next code is
// checked, while an address without one is checked at once. A guesser spread over many
// addresses is thus slowed to the allowance once each address has guessed, and a phone on an
// address of its own still pairs at once. An address may also start a pairing for a new phone
// only every `startSpacingSec`, so one machine cannot draw code after code.
// Times are monotonic seconds. Main thread; kept in memory only.

#include <map>
#include <string>

#include "core/remote/pairing_limiter.h"

namespace ondrel {

class PairingLimits {
  public:
    // How long a wrong code keeps its address marked as one that guesses.
    static constexpr double missMemorySec = 86'400;
    // The shared allowance: this many wrong codes at once, then one more every refill period.
    static constexpr double guessBurst = 10;
    static constexpr double guessRefillSec = 300;
    static constexpr double startSpacingSec = 10;
    // Beyond this many remembered addresses, idle ones are forgotten first, then the oldest.
    static constexpr size_t addressesKept = 4096;

    // The address's own lock.
    bool isLocked(const std::string& address, double now) const;
    // Whole seconds until `address` may pair again; 0 when it may now.
    int secondsLeft(const std::string& address, double now) const;
    // Wrong codes from `address` in the last day.
    int missesOnRecord(const std::string& address, double now) const;
    // Whole seconds until a code typed from `address` is checked; 0 when it is checked now.
    int secondsUntilChecked(const std::string& address, double now) const;
    // Counts one wrong code from `address`; true when it locks that address.
    bool recordMiss(const std::string& address, double now);
    // A phone paired from `address`: its record starts over.
    void recordSuccess(const std::string& address);

    // Whether `address` may start a pairing for `phoneID` now: always for the phone it last
    // started one for, else only `startSpacingSec` after that start.
    bool mayStart(const std::string& address, const std::string& phoneID, double now) const;
    void recordStart(const std::string& address, const std::string& phoneID, double now);
    // When `address` last started a pairing; minus infinity when it has not (or paired since).
    double lastStart(const std::string& address) const;

  private:
    struct Record {
        PairingLimiter lock;
        int misses = 0;  // in the day before lastMiss
        double lastMiss = 0;
        std::string startedFor;
        double started = 0;
        bool hasStart = false;
    };

    Record& record(const std::string& address, double now);
    const Record* find(const std::string& address) const;
    double allowance(double now) const;

    std::map<std::string, Record> byAddress_;
    double allowance_ = guessBurst;
    double allowanceAt_ = 0;
    bool allowanceUsed_ = false;
};

}  // namespace ondrel
