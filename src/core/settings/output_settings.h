#pragma once
// The persisted settings of one output slot. A plain value, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/eq_settings.h"
#include "remotekit/room/json_values.h"
#include "remotekit/room/row_place.h"

namespace ondrel {

struct OutputSettings {
    // At most one identity is set in practice; the record does not enforce it.
    std::optional<std::string> deviceUID;
    std::optional<std::string> deviceName;
    std::optional<std::string> airplayID;
    std::optional<std::string> airplayName;
    std::optional<std::string> castID;
    std::optional<std::string> castName;
    double delayMs = 0;
    double volume = 1;  // linear 0..1
    bool muted = false;
    bool collapsed = false;
    bool disabled = false;  // switched off: takes no part in the delay plan
    std::optional<int64_t> order;
    std::optional<int64_t> hue;
    double measuredLatencyMs = 0;
    std::string latencySource = "none";  // a LatencySource raw value, kept as any text
    EQSettings eq = EQSettings::flat();
    std::optional<RowPlace> place;

    bool operator==(const OutputSettings&) const = default;

    // Members in field order; absent optionals are left out. Throws JsonEncodeError for a number
    // that is not finite.
    Json toJson() const;
    // Missing (or null) members take their defaults, and so does a member of the wrong kind (an
    // equaliser or a place that does not read), whose key is added to `unreadable`: one bad
    // member costs only itself. None when the value is not an object.
    static std::optional<OutputSettings> fromJson(const Json& value,
                                                  std::vector<std::string>* unreadable = nullptr);
};

}  // namespace ondrel
