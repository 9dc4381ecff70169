#include "core/airplay/airplay_password_store.h"

#include "core/airplay/tool_output.h"
#include "platform/log/log.h"

namespace ondrel {

std::optional<std::string> AirPlayPasswordStore::password(const std::string& id) const {
    try {
        auto stored = keychain_->get(service, id);
        // Bytes that are not text are no password.
        if (stored && (stored->empty() || !decodeUtf8(*stored))) return std::nullopt;
        return stored;
    } catch (const KeychainError&) {
        return std::nullopt;
    }
}

bool AirPlayPasswordStore::set(const std::string& password, const std::string& id) {
    try {
        // Delete, then add: the new item carries nothing of the old one.
        keychain_->remove(service, id);
        if (password.empty()) return true;
        keychain_->set(service, id, password);
        return true;
    } catch (const KeychainError& error) {
        // The error's text, never the password.
        logSystemf(LogLevel::error, "airplay", "cannot store the password of %@: %@",
                   {id, error.what()});
        return false;
    }
}

void AirPlayPasswordStore::remove(const std::string& id) {
    try {
        keychain_->remove(service, id);
    } catch (const KeychainError&) {
    }
}

}  // namespace ondrel
