#pragma once
// The owner's side of a finished pairing: the credential goes into the settings store, whose
// secret lives in the keychain, and comes back for the next start.

#include <optional>
#include <string>

#include "core/settings/airplay_credential.h"
#include "platform/keychain/keychain.h"

namespace ondrel::testkit {

std::optional<AirPlayCredential> storeAndReload(const AirPlayCredential& credential,
                                                const std::string& receiverID, Keychain& keychain);
// The keychain service the settings store keeps credentials under.
const char* credentialService();

}  // namespace ondrel::testkit
