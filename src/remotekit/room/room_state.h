#pragma once
// The room stage: on or off, the listener's seat, the stage's width and focus, the room's size
// and where the flying test sound is. A plain mutable value: no checks, no clamps (the room model
// keeps the fields in range). Any thread.

#include <optional>

#include "remotekit/room/json_values.h"
#include "remotekit/room/point3.h"
#include "remotekit/room/seat.h"

namespace ondrel {

struct RoomState {
    bool enabled = false;
    Seat seat;
    double stageWidthDeg = 0;
    double focus = 0;
    double width = 0;              // metres, along x
    double depth = 0;              // metres, along y
    double height = 0;             // metres, along z
    std::optional<Point3> flying;  // absent when no test sound flies

    bool operator==(const RoomState&) const = default;

    // The room used when nothing readable is stored.
    static const RoomState& initial();

    // Throws JsonEncodeError for a number that is not finite.
    Json toJson() const;
    // Every member but "flying" is required; a member of the wrong kind makes the room unreadable.
    static std::optional<RoomState> fromJson(const Json& value);
};

}  // namespace ondrel
