#pragma once
// The listener's seat: ear position in metres (as Point3) and the facing angle in radians.
// A plain value, any thread.

#include <optional>

#include "remotekit/room/json_values.h"

namespace ondrel {

struct Seat {
    double x = 0;
    double y = 0;
    double z = 0;
    double face = 0;

    bool operator==(const Seat&) const = default;

    // {"x","y","z","face"}, all required numbers; throws JsonEncodeError for a value that is not
    // finite.
    Json toJson() const;
    static std::optional<Seat> fromJson(const Json& value);
};

}  // namespace ondrel
