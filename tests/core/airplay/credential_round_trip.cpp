#include "credential_round_trip.h"

#include "core/settings/settings.h"
#include "platform/defaults/defaults.h"

namespace ondrel::testkit {

std::optional<AirPlayCredential> storeAndReload(const AirPlayCredential& credential,
                                                const std::string& receiverID, Keychain& keychain) {
    MemoryDefaults defaults;
    Settings settings(defaults, keychain);
    settings.setAirplayCredential(credential, receiverID);
    // A fresh store over the same defaults, as at the next launch.
    Settings later(defaults, keychain);
    return later.airplayCredential(receiverID);
}

const char* credentialService() {
    return Settings::airplayCredentialService;
}

}  // namespace ondrel::testkit
