#pragma once
// How this computer shows itself to every network output's receiver: the name it gives
// (AirPlay, Cast and guests alike) and the address a receiver reaches it on.

#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

// The name this computer shows to receivers: "<computer name> (Ondrel)", ASCII only, or
// "Ondrel". Computed once per process.
const std::string& networkSenderName();
// The same for a given computer name (typographic quotes become plain ones).
std::string networkSenderName(const std::optional<std::string>& computerName);
// The printable ASCII characters of `text` (read as UTF-8), in order.
std::string asciiSafe(std::string_view text);

// This computer's IPv4 address on the route toward `host`; absent when there is none.
std::optional<std::string> localAddressToward(const std::string& host);

}  // namespace ondrel
