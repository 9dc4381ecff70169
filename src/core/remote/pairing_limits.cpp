#include "core/remote/pairing_limits.h"

#include <algorithm>
#include <iterator>

namespace ondrel {

bool PairingLimits::isLocked(const std::string& address, double now) const {
    if (all_.isLocked(now)) return true;
    const auto found = byAddress_.find(address);
    return found != byAddress_.end() && found->second.isLocked(now);
}

int PairingLimits::secondsLeft(const std::string& address, double now) const {
    int left = all_.secondsLeft(now);
    const auto found = byAddress_.find(address);
    if (found != byAddress_.end()) left = std::max(left, found->second.secondsLeft(now));
    return left;
}

bool PairingLimits::recordMiss(const std::string& address, double now) {
    if (byAddress_.size() >= addressesKept && !byAddress_.contains(address)) {
        std::erase_if(byAddress_, [now](const auto& entry) { return entry.second.isIdle(now); });
    }
    const bool addressLocked = byAddress_[address].recordMiss(now);
    const bool allLocked = all_.recordMiss(now);
    return addressLocked || allLocked;
}

void PairingLimits::recordSuccess(const std::string& address) {
    byAddress_.erase(address);
    all_.recordSuccess();
}

}  // namespace ondrel
