#pragma once
// A pairing credential that an AirPlay receiver issued to this computer. `creds` is a long-term
// secret: the settings store keeps it in the keychain, never in the settings file. Any thread.

#include <optional>
#include <string>

#include "remotekit/room/json_values.h"

namespace ondrel {

struct AirPlayCredential {
    std::string dacp;   // the AirPlay sender id the credential was issued to
    std::string creds;  // the credential itself, as the pairing returned it

    bool operator==(const AirPlayCredential&) const = default;

    // {"dacp","creds"}, both text and both required.
    Json toJson() const;
    static std::optional<AirPlayCredential> fromJson(const Json& value);
};

}  // namespace ondrel
