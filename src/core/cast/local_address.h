#pragma once
// The computer's own IPv4 address on the route toward a host, as the URLs that a Cast device
// fetches need it. Any thread; blocks while a host name is resolved.

#include <optional>
#include <string>

namespace ondrel {

// Dotted IPv4, or none when the host does not resolve or no route leads to it. Nothing is
// sent: a connected datagram socket only makes the system choose the route.
std::optional<std::string> localAddressReaching(const std::string& host);

// The host's first IPv4 address as dotted text (a literal is returned as it is); none when
// it does not resolve.
std::optional<std::string> ipv4OfHost(const std::string& host);

}  // namespace ondrel
