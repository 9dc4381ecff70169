#pragma once
// A point in the room, in metres: x across the room, y from the front wall towards the back,
// z up from the floor. A plain value, any thread.

#include <optional>

#include "remotekit/room/json_values.h"

namespace ondrel {

struct Point3 {
    double x = 0;
    double y = 0;
    double z = 0;

    bool operator==(const Point3&) const = default;

    // {"x","y","z"}, all required numbers; throws JsonEncodeError for a coordinate that is not
    // finite.
    Json toJson() const;
    static std::optional<Point3> fromJson(const Json& value);
};

}  // namespace ondrel
