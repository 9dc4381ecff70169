#pragma once
// Where one output's speaker stands. Kept in each output row, in its stored record and in the
// remote's snapshot. A plain mutable value: no checks, no clamps. Any thread.

#include <optional>
#include <string>

#include "remotekit/room/json_values.h"
#include "remotekit/room/point3.h"

namespace ondrel {

struct RowPlace {
    std::optional<Point3> at;  // absent while the speaker is not placed
    bool stereo = false;
    std::optional<std::string> zone;         // another room, by name; absent means this room
    std::optional<double> measuredDistance;  // metres from the seat, as last measured

    bool operator==(const RowPlace&) const = default;

    // Absent members are left out, never written as null; throws JsonEncodeError for a number
    // that is not finite.
    Json toJson() const;
    // "stereo" is required; a missing or null optional member is absent; a member of the wrong
    // kind makes the whole place unreadable.
    static std::optional<RowPlace> fromJson(const Json& value);
};

}  // namespace ondrel
