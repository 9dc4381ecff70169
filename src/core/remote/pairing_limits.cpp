#include "core/remote/pairing_limits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ondrel {

const PairingLimits::Record* PairingLimits::find(const std::string& address) const {
    const auto found = byAddress_.find(address);
    return found == byAddress_.end() ? nullptr : &found->second;
}

PairingLimits::Record& PairingLimits::record(const std::string& address, double now) {
    if (byAddress_.size() >= addressesKept && !byAddress_.contains(address)) {
        std::erase_if(byAddress_, [&](const auto& entry) {
            const Record& r = entry.second;
            return r.lock.isIdle(now) && (r.misses == 0 || now - r.lastMiss > missMemorySec) &&
                   (!r.hasStart || now - r.started > startSpacingSec);
        });
        if (byAddress_.size() >= addressesKept) {
            // Every address is busy: the one whose last wrong code is oldest goes.
            const auto oldest = std::min_element(
                byAddress_.begin(), byAddress_.end(),
                [](auto& a, auto& b) { return a.second.lastMiss < b.second.lastMiss; });
            byAddress_.erase(oldest);
        }
    }
    return byAddress_[address];
}

bool PairingLimits::isLocked(const std::string& address, double now) const {
    const Record* r = find(address);
    return r && r->lock.isLocked(now);
}

int PairingLimits::secondsLeft(const std::string& address, double now) const {
    const Record* r = find(address);
    return r ? r->lock.secondsLeft(now) : 0;
}

int PairingLimits::missesOnRecord(const std::string& address, double now) const {
    const Record* r = find(address);
    if (!r || r->misses == 0 || now - r->lastMiss > missMemorySec) return 0;
    return r->misses;
}

double PairingLimits::allowance(double now) const {
    if (!allowanceUsed_) return guessBurst;
    return std::min(guessBurst, allowance_ + std::max(0.0, now - allowanceAt_) / guessRefillSec);
}

int PairingLimits::secondsUntilChecked(const std::string& address, double now) const {
    if (missesOnRecord(address, now) == 0) return 0;
    const double left = allowance(now);
    if (left >= 1) return 0;
    return std::max(1, static_cast<int>(std::ceil((1 - left) * guessRefillSec)));
}

bool PairingLimits::recordMiss(const std::string& address, double now) {
    allowance_ = std::max(0.0, allowance(now) - 1);
    allowanceAt_ = now;
    allowanceUsed_ = true;
    Record& r = record(address, now);
    if (r.misses > 0 && now - r.lastMiss > missMemorySec) r.misses = 0;
    ++r.misses;
    r.lastMiss = now;
    return r.lock.recordMiss(now);
}

void PairingLimits::recordSuccess(const std::string& address) {
    byAddress_.erase(address);
}

bool PairingLimits::mayStart(const std::string& address, const std::string& phoneID,
                             double now) const {
    const Record* r = find(address);
    return !r || !r->hasStart || r->startedFor == phoneID || now - r->started >= startSpacingSec;
}

void PairingLimits::recordStart(const std::string& address, const std::string& phoneID,
                                double now) {
    Record& r = record(address, now);
    r.startedFor = phoneID;
    r.started = now;
    r.hasStart = true;
}

double PairingLimits::lastStart(const std::string& address) const {
    const Record* r = find(address);
    return r && r->hasStart ? r->started : -std::numeric_limits<double>::infinity();
}

}  // namespace ondrel
