#pragma once
// The rules behind the card parts that place and describe one speaker: the share bar's split
// in whole percent, and the three placing tiles' drags and accessibility steps (direction,
// distance, height). Each returns the point to hand to `move`, or none when nothing moves.
// Clamps take "at least" before "at most": their bounds may cross (a speaker within a few
// centimetres of the seat), where a two-sided clamp would be undefined. Pure; any thread.

#include <optional>

#include "remotekit/room/point3.h"
#include "remotekit/room/seat.h"
#include "remotekit/stage/sound_stage.h"
#include "stagekit/stage/stage_mix.h"

namespace ondrel {

struct ShareSplit {
    long long left = 50;  // percent
    long long right = 50;
    bool operator==(const ShareSplit&) const = default;
};

namespace PlaceRules {

// Whole percentages of a share; an amount that is not finite counts as 0, and a total of 0 or
// less shows 50 and 50.
ShareSplit split(const Share& share);

// The point at a bearing, flat distance and height above the seat, never below 0.05 m.
Point3 placed(double bearing, double flat, double up, const Seat& seat);

// The dial pressed or dragged at (dx, dy) points from its centre: the pointed angle to 5°.
Point3 direction(double dx, double dy, const Point3& at, const Seat& seat);
// The ruler dragged `t` points sideways from where the drag began (64 points for 6 m).
std::optional<Point3> distance(const SoundStage::Polar& start, double t, bool measured,
                               const Seat& seat);
// The side view dragged `t` points down from where the drag began (36 points for 2.6 m).
std::optional<Point3> height(const SoundStage::Polar& start, double t, bool measured,
                             const Seat& seat);

enum class Tile { direction, distance, height };
// One accessibility step (+1 increment, −1 decrement) on a tile.
std::optional<Point3> adjust(Tile tile, int step, const Point3& at, bool measured,
                             const Seat& seat);

}  // namespace PlaceRules
}  // namespace ondrel
