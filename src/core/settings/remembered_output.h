#pragma once
// What is remembered of an output by its memory key, so that an output added again comes back
// as it was. A plain value, any thread.

#include <optional>
#include <string>

#include "core/settings/eq_settings.h"
#include "remotekit/room/json_values.h"
#include "remotekit/room/row_place.h"

namespace ondrel {

struct RememberedOutput {
    double delayMs = 0;
    double volume = 1;
    bool muted = false;
    EQSettings eq = EQSettings::flat();
    double measuredLatencyMs = 0;
    std::string latencySource = "none";
    std::optional<RowPlace> place;

    bool operator==(const RememberedOutput&) const = default;

    // Every member but an absent place is written. Throws JsonEncodeError for a number that is
    // not finite.
    Json toJson() const;
    // Tolerates every bad member (it takes its default); nullopt only when the value is not an
    // object.
    static std::optional<RememberedOutput> fromJson(const Json& value);
};

}  // namespace ondrel
