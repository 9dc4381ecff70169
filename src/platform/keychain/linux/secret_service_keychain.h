#pragma once
// Keychain over the freedesktop Secret Service (gnome-keyring, KWallet's bridge, KeePassXC), on
// the session bus named by DBUS_SESSION_BUS_ADDRESS. Items go into the default collection under
// a schema with the attributes "service" and "account". Only the Secret Service is used (never
// a file fallback), so a missing or locked store makes set() fail and nothing is written.
// Any thread; each call is a blocking D-Bus round trip.

#include "platform/keychain/keychain.h"

namespace ondrel {

class SecretServiceKeychain final : public Keychain {
  public:
    void set(const std::string& service, const std::string& account,
             const std::string& secret) override;
    std::optional<std::string> get(const std::string& service, const std::string& account) override;
    bool remove(const std::string& service, const std::string& account) override;
};

}  // namespace ondrel
