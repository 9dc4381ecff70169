#pragma once
// The key under which a peer's share of a server is counted: its numeric address, IPv4 as
// such (also when mapped into IPv6), IPv6 by its /64 prefix, since one host may hold a whole
// prefix, except link-local addresses, which all share one prefix and are kept whole.

#include <string>

namespace ondrel {

// From an endpoint as connections give it, or a bare address: "192.0.2.7:5123" ->
// "192.0.2.7", "[2001:db8::1]:5123" and "2001:db8::1" -> "2001:db8::/64",
// "[fe80::1%eth0]:5123" -> "fe80::1".
std::string peerLimitKey(const std::string& endpoint);

}  // namespace ondrel
