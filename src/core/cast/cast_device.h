#pragma once
// One Google Cast device as the browser found it on the local network: its Cast identity,
// friendly name, model, the address and port of its Cast channel once resolved, and what it
// already plays. A plain value, copied freely.

#include <map>
#include <optional>
#include <string>

namespace ondrel {

struct CastDevice {
    static constexpr int defaultPort = 8009;

    std::string id;                       // the TXT value "id"; keys the device everywhere
    std::string name;                     // the friendly name shown to the user
    std::string model;                    // the TXT value "md", or empty
    std::optional<std::string> host;      // dotted IPv4 once resolved
    int port = defaultPort;               // the Cast channel's TCP port
    std::optional<std::string> busyWith;  // what it plays, while it reports itself busy

    bool resolved() const { return host.has_value(); }
    bool operator==(const CastDevice&) const = default;

    // A device from a Bonjour announcement; none when the TXT record gives no identity.
    static std::optional<CastDevice> from(const std::string& instanceName,
                                          const std::map<std::string, std::string>& txt);
};

}  // namespace ondrel
