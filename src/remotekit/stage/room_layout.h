#pragma once
// The room stage's rules over the output rows' places: which rows stand on the stage,
// each engine slot's stereo matrix and test-sound gain, each row's flight time, where new
// speakers go, how a measured distance moves a speaker, how far the room grows to hold
// everything, which device names belong to another room and which devices play stereo.
//
// Rows are given in row order; a row's index is its engine slot. `counted` says per row
// whether it takes part; a row past the end of `counted` does not.
//
// Places, seats and rooms that are not finite numbers never reach a result: such a row is
// not staged, such a room stages nothing, and the placing functions place nothing.
//
// Pure functions without state; any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "remotekit/room/point3.h"
#include "remotekit/room/room_state.h"
#include "remotekit/room/row_place.h"
#include "remotekit/room/seat.h"
#include "remotekit/stage/mix2.h"
#include "remotekit/stage/placed.h"

namespace ondrel::RoomLayout {

inline constexpr double wallMargin = 0.3;  // kept between any point and the walls, metres
inline constexpr double lowest = 0.05;     // the lowest height a point may have, metres
inline constexpr double clearance = 0.6;   // planar room a new speaker keeps from taken points

struct Corner {
    double x0 = 0;
    double y0 = 0;
};

std::vector<Placed> staged(const std::vector<RowPlace>& rows, const std::vector<bool>& counted,
                           const RoomState& room);

// One matrix per slot; slots without a staged speaker keep the identity.
std::vector<Mix2> mixes(const std::vector<RowPlace>& rows, const std::vector<bool>& counted,
                        const RoomState& room, int slots);

// Milliseconds the row's sound flies to the seat; 0 when it does not take part.
double flightMs(const RowPlace& row, bool counted, const RoomState& room);

// One gain per slot for a test sound at `at`; 0 for slots without a staged speaker.
std::vector<double> testGains(const std::vector<RowPlace>& rows, const std::vector<bool>& counted,
                              const RoomState& room, const Point3& at, int slots);

// The point with its height at least `lowest` (a height that is not a number becomes it).
Point3 settled(const Point3& p);

// The point moved to `distance` metres from the seat, keeping its bearing and its height
// relative to the ears (limited to the distance). A distance that is not finite leaves it.
Point3 onRing(const Point3& p, double distance, const Seat& seat);

// The near floor corner to draw from: (0, 0) while every point keeps `wallMargin` from the
// walls at x = 0 and y = 0, further out in steps of 0.1 m otherwise.
Corner box(const RoomState& room, const std::vector<Point3>& around);

// The room grown so that it holds every point with `wallMargin` to spare; never shrinks.
RoomState grown(const RoomState& room, const std::vector<Point3>& around);

// New speakers on an arc 2.4 m in front of the seat, the first leftmost; `centre` (when
// among the ids) stands straight ahead.
std::map<int, Point3> arrange(const std::vector<int>& ids, std::optional<int> centre,
                              const Seat& seat);

// The first free spot in front of the seat for a new speaker; none for a device whose name
// says it stands in another room.
std::optional<Point3> inFront(std::string_view name, const std::vector<Point3>& taken,
                              const Seat& seat);
// The same for several rows in order, each taking its spot before the next looks.
std::map<int, Point3> inFront(const std::vector<std::pair<int, std::string>>& rows,
                              std::vector<Point3> taken, const Seat& seat);

// The room word (as the table writes it) that a device name holds as a whole word.
std::optional<std::string> otherRoom(std::string_view name);

bool playsStereo(const std::optional<std::string>& transport, bool isCast,
                 const std::optional<std::string>& airplayName,
                 const std::optional<std::string>& airplayModel);

}  // namespace ondrel::RoomLayout
