#pragma once
// One AirPlay receiver as the AirPlay browser found it: identity, shown name, address once
// resolved, and its Bonjour TXT record merged over both service types. A plain value, copied
// freely between threads.

#include <map>
#include <optional>
#include <string>

namespace ondrel {

struct AirPlayReceiver {
    // The receiver's display name: the instance name, or for an RAOP instance
    // ("AABBCCDDEEFF@Kitchen") the text after its first "@". Also the memory key's id and the
    // account of its stored password.
    std::string id;
    std::string name;
    std::optional<std::string> host;  // dotted IPv4 once resolved
    int port = 7000;                  // 7000 until resolved
    std::map<std::string, std::string> txt;
    bool supportsAirPlay2 = false;  // announced as "_airplay._tcp" at least once

    bool resolved() const { return host.has_value(); }
    bool operator==(const AirPlayReceiver&) const = default;
};

}  // namespace ondrel
