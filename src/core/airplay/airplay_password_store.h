#pragma once
// Receiver passwords in the secret store: one item per receiver under the service
// "Ondrel AirPlay password", the account being the receiver's id and the secret the
// password's UTF-8 bytes. Passwords never go into the settings. No operation throws: a store
// that cannot be reached reads as holding nothing. Any thread; calls block on the store.

#include <optional>
#include <string>

#include "platform/keychain/keychain.h"

namespace ondrel {

class AirPlayPasswordStore {
  public:
    static constexpr const char* service = "Ondrel AirPlay password";

    explicit AirPlayPasswordStore(Keychain& keychain) : keychain_(&keychain) {}

    // The stored password of receiver `id`; none when there is none or it cannot be read.
    std::optional<std::string> password(const std::string& id) const;
    // Replaces the password of `id`; the empty password leaves no item. False when the store
    // could not take it (the receiver then has no stored password, so the prompt comes back).
    bool set(const std::string& password, const std::string& id);
    void remove(const std::string& id);

  private:
    Keychain* keychain_;
};

}  // namespace ondrel
