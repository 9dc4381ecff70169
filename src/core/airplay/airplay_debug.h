#pragma once
// The AirPlay debug switch and its echo. The switch is the presence of "ONDREL_AIRPLAY_DEBUG"
// in the environment (any value, the empty one too), read once. Echoed text goes to standard
// error; callers redact it first (redactSecrets()). Any thread.

#include <functional>
#include <optional>
#include <string_view>

namespace ondrel {

bool airplayDebug();
// Writes `text` to standard error in one write.
void writeAirPlayDebug(std::string_view text);

// Tests force the switch (nullopt: the environment again) and catch the echo (empty: standard
// error again).
void setAirPlayDebugForTesting(std::optional<bool> enabled,
                               std::function<void(std::string_view)> sink = {});

}  // namespace ondrel
