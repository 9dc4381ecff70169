#include "remotekit/room/point3.h"
#include "remotekit/room/room_state.h"
#include "remotekit/room/row_place.h"
#include "remotekit/room/seat.h"

namespace ondrel {

namespace {

// A required number member; nullopt when missing, null or not a number.
std::optional<double> requiredNumber(const Json& object, const char* key) {
    const Json* member = presentMember(object, key);
    if (!member) return std::nullopt;
    return readDouble(*member);
}

}  // namespace

Json Point3::toJson() const {
    Json out = Json::object();
    out["x"] = jsonNumber(x);
    out["y"] = jsonNumber(y);
    out["z"] = jsonNumber(z);
    return out;
}

std::optional<Point3> Point3::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto x = requiredNumber(value, "x");
    auto y = requiredNumber(value, "y");
    auto z = requiredNumber(value, "z");
    if (!x || !y || !z) return std::nullopt;
    return Point3{*x, *y, *z};
}

Json Seat::toJson() const {
    Json out = Json::object();
    out["x"] = jsonNumber(x);
    out["y"] = jsonNumber(y);
    out["z"] = jsonNumber(z);
    out["face"] = jsonNumber(face);
    return out;
}

std::optional<Seat> Seat::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto x = requiredNumber(value, "x");
    auto y = requiredNumber(value, "y");
    auto z = requiredNumber(value, "z");
    auto face = requiredNumber(value, "face");
    if (!x || !y || !z || !face) return std::nullopt;
    return Seat{*x, *y, *z, *face};
}

Json RowPlace::toJson() const {
    Json out = Json::object();
    if (at) out["at"] = at->toJson();
    out["stereo"] = stereo;
    if (zone) out["zone"] = *zone;
    if (measuredDistance) out["measuredDistance"] = jsonNumber(*measuredDistance);
    return out;
}

std::optional<RowPlace> RowPlace::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    RowPlace place;
    const Json* stereo = presentMember(value, "stereo");
    if (!stereo) return std::nullopt;
    auto stereoFlag = readBool(*stereo);
    if (!stereoFlag) return std::nullopt;
    place.stereo = *stereoFlag;
    if (const Json* at = presentMember(value, "at")) {
        place.at = Point3::fromJson(*at);
        if (!place.at) return std::nullopt;
    }
    if (const Json* zone = presentMember(value, "zone")) {
        place.zone = readString(*zone);
        if (!place.zone) return std::nullopt;
    }
    if (const Json* distance = presentMember(value, "measuredDistance")) {
        place.measuredDistance = readDouble(*distance);
        if (!place.measuredDistance) return std::nullopt;
    }
    return place;
}

const RoomState& RoomState::initial() {
    static const RoomState room{
        .enabled = false,
        .seat = Seat{2.6, 3.0, 1.1, 0},
        .stageWidthDeg = 30,
        .focus = 0.62,
        .width = 5.2,
        .depth = 4.4,
        .height = 2.6,
        .flying = std::nullopt,
    };
    return room;
}

Json RoomState::toJson() const {
    Json out = Json::object();
    out["enabled"] = enabled;
    out["seat"] = seat.toJson();
    out["stageWidthDeg"] = jsonNumber(stageWidthDeg);
    out["focus"] = jsonNumber(focus);
    out["width"] = jsonNumber(width);
    out["depth"] = jsonNumber(depth);
    out["height"] = jsonNumber(height);
    if (flying) out["flying"] = flying->toJson();
    return out;
}

std::optional<RoomState> RoomState::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    RoomState room;
    const Json* enabled = presentMember(value, "enabled");
    auto enabledFlag = enabled ? readBool(*enabled) : std::nullopt;
    if (!enabledFlag) return std::nullopt;
    room.enabled = *enabledFlag;

    const Json* seat = presentMember(value, "seat");
    auto seatValue = seat ? Seat::fromJson(*seat) : std::nullopt;
    if (!seatValue) return std::nullopt;
    room.seat = *seatValue;

    struct NumberField {
        const char* key;
        double RoomState::*field;
    };
    static constexpr NumberField kNumbers[] = {
        {"stageWidthDeg", &RoomState::stageWidthDeg},
        {"focus", &RoomState::focus},
        {"width", &RoomState::width},
        {"depth", &RoomState::depth},
        {"height", &RoomState::height},
    };
    for (const auto& field : kNumbers) {
        auto number = requiredNumber(value, field.key);
        if (!number) return std::nullopt;
        room.*field.field = *number;
    }

    if (const Json* flying = presentMember(value, "flying")) {
        room.flying = Point3::fromJson(*flying);
        if (!room.flying) return std::nullopt;
    }
    return room;
}

}  // namespace ondrel
