#pragma once
// The Mac's address on the local network when the route lookup gives none: the first network
// interface that can carry guests. Linux names its interfaces freely (eth0, enp3s0, wlan0,
// wlp2s0...), so the choice goes by the interface's state, never by its name.

#include <optional>
#include <string>
#include <vector>

namespace ondrel {

// One entry of the system's interface list, as far as guests care. Named apart from the
// platform layer's InterfaceAddress, a different record, so that both can live in one program.
struct LanInterface {
    std::string name;
    bool up = false;
    bool loopback = false;
    std::optional<std::string> ipv4;  // dotted; none for other families
};

// The first entry, in order, that is up, not loopback, and has an IPv4 address outside the
// link-local 169.254.0.0/16.
std::optional<std::string> pickLanIPv4(const std::vector<LanInterface>& interfaces);

// The system's interface list, in the system's order.
std::vector<LanInterface> systemInterfaces();

// pickLanIPv4 over the system's interfaces.
std::optional<std::string> interfaceLanIPv4();

}  // namespace ondrel
