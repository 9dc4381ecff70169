#include "platform/keychain/keychain.h"

namespace ondrel {

void MemoryKeychain::requireAvailable() const {
    if (!available_) {
        throw KeychainError(KeychainError::Code::unavailable,
                            "the secret store is not available (test store switched off)");
    }
}

void MemoryKeychain::set(const std::string& service, const std::string& account,
                         const std::string& secret) {
    std::lock_guard lock(mutex_);
    requireAvailable();
    items_[{service, account}] = secret;
}

std::optional<std::string> MemoryKeychain::get(const std::string& service,
                                               const std::string& account) {
    std::lock_guard lock(mutex_);
    requireAvailable();
    auto it = items_.find({service, account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

bool MemoryKeychain::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    requireAvailable();
    return items_.erase({service, account}) > 0;
}

void MemoryKeychain::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

size_t MemoryKeychain::count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace ondrel
