#pragma once
// This computer on the local network: its interfaces and their addresses, the address it
// would use toward a host, and IPv4 look-ups of host names. Any thread; the look-ups block for
// the system's resolver.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

struct InterfaceAddress {
    enum class Family { ipv4, ipv6, link, other };
    std::string interfaceName;
    bool up = false;
    bool loopback = false;
    Family family = Family::other;
    // Dotted IPv4 text, IPv6 text, or for a 6-byte link-layer address its twelve upper-case
    // hexadecimal digits without separators.
    std::string address;
    std::string netmask;  // dotted IPv4 netmask of an IPv4 entry that has one, else empty
};

// Every address of every interface, up or down, loopback included; empty when the list cannot
// be read.
std::vector<InterfaceAddress> interfaceAddresses();

// This computer's IPv4 address (dotted) on the route toward `host`, a name or a literal
// address. Nothing is sent: a datagram socket is only connected, which makes the system pick
// the route. Absent when the host does not resolve or there is no route.
std::optional<std::string> localIPv4Reaching(const std::string& host);

// The first IPv4 address the system's resolver gives for `name`, dotted.
std::optional<std::string> lookupIPv4(const std::string& name);

// The dotted text of a host as an IPv4 address: a literal IPv4 address as it is (a "%scope"
// suffix dropped), nothing for a literal IPv6 address, and a host name looked up.
std::optional<std::string> literalIPv4(const std::string& host);

// Whether a TCP connection to the dotted IPv4 address and port is accepted within `seconds`;
// the connection is closed at once, nothing is sent. Blocks the calling thread.
bool canConnect(const std::string& ipv4, int port, double seconds);

// A dotted-quad IPv4 address in host byte order; absent when `text` is not one.
std::optional<uint32_t> parseIPv4(std::string_view text);

}  // namespace ondrel
