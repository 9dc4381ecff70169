#include "remotekit/stage/room_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "remotekit/stage/sound_stage.h"

namespace ondrel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

RoomState roomOn() {
    RoomState room = RoomState::initial();
    room.enabled = true;
    return room;
}

double bearingDeg(const Point3& p, const Seat& seat) {
    return SoundStage::polar(p, seat).bearing * 180 / std::numbers::pi;
}

void expectPoint(const Point3& got, const Point3& want, double tol = 1e-9) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Rows: 0 placed and counted; 1 in another room; 2 not placed; 3 not counted; 4 stereo and
// counted; 5 placed but beyond the end of counted.
const std::vector<RowPlace> rows{
    {Point3{1.4, 0.9, 1.1}, false, std::nullopt, std::nullopt},
    {Point3{1.0, 1.0, 1.0}, false, std::string("Kitchen"), std::nullopt},
    {std::nullopt, true, std::nullopt, std::nullopt},
    {Point3{2.0, 1.0, 1.0}, false, std::nullopt, std::nullopt},
    {Point3{3.8, 0.9, 1.1}, true, std::nullopt, std::nullopt},
    {Point3{2.6, 0.6, 1.1}, false, std::nullopt, std::nullopt},
};
const std::vector<bool> counted{true, true, true, false, true};

TEST(RoomLayoutStage, OnlyCountedRowsPlacedInThisRoomTakePart) {
    const auto placed = RoomLayout::staged(rows, counted, roomOn());
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0], (Placed{0, {1.4, 0.9, 1.1}, false}));
    EXPECT_EQ(placed[1], (Placed{4, {3.8, 0.9, 1.1}, true}));

    const auto mixes = RoomLayout::mixes(rows, counted, roomOn(), 20);
    ASSERT_EQ(mixes.size(), 20u);
    const auto want = SoundStage::mixes(placed, roomOn().seat, 30, 0.62);
    EXPECT_EQ(mixes[0], want.at(0));
    EXPECT_EQ(mixes[4], want.at(4));
    for (int s : {1, 2, 3, 5, 19}) EXPECT_EQ(mixes[s], Mix2::identity) << s;

    const auto gains = RoomLayout::testGains(rows, counted, roomOn(), {1.4, 0.9, 1.1}, 20);
    ASSERT_EQ(gains.size(), 20u);
    EXPECT_GT(gains[0], gains[4]);
    EXPECT_NEAR(gains[0] * gains[0] + gains[4] * gains[4], 1.0, 1e-12);
    for (int s : {1, 2, 3, 5, 19}) EXPECT_EQ(gains[s], 0.0) << s;

    // Slots cut the lists short; ids past them are dropped.
    EXPECT_EQ(RoomLayout::mixes(rows, counted, roomOn(), 3).size(), 3u);
    EXPECT_EQ(RoomLayout::testGains(rows, counted, roomOn(), {}, 3).size(), 3u);
    EXPECT_TRUE(RoomLayout::mixes(rows, counted, roomOn(), 0).empty());
    EXPECT_TRUE(RoomLayout::testGains(rows, counted, roomOn(), {}, -1).empty());
}

TEST(RoomLayoutStage, RoomOffStagesNothing) {
    const RoomState off = RoomState::initial();
    EXPECT_TRUE(RoomLayout::staged(rows, counted, off).empty());
    for (const Mix2& m : RoomLayout::mixes(rows, counted, off, 20)) EXPECT_EQ(m, Mix2::identity);
    for (double g : RoomLayout::testGains(rows, counted, off, {1, 1, 1}, 20)) EXPECT_EQ(g, 0.0);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(RoomLayout::flightMs(rows[i], true, off), 0.0);
}

TEST(RoomLayoutStage, FlightTimes) {
    const RoomState room = roomOn();
    const RowPlace away{Point3{2.6, 3.0 - 3.43, 1.1}, false, std::nullopt, std::nullopt};
    EXPECT_NEAR(RoomLayout::flightMs(away, true, room), 10.0, 1e-12);
    EXPECT_EQ(RoomLayout::flightMs(away, false, room), 0.0);
    EXPECT_EQ(RoomLayout::flightMs(rows[1], true, room), 0.0);  // another room
    EXPECT_EQ(RoomLayout::flightMs(rows[2], true, room), 0.0);  // not placed
}

TEST(RoomLayoutStage, PlacesAndRoomsThatAreNotFiniteNeverReachTheResults) {
    std::vector<RowPlace> bad = rows;
    bad[0].at = Point3{nan, 0.9, 1.1};
    const auto placed = RoomLayout::staged(bad, counted, roomOn());
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].id, 4);
    EXPECT_EQ(RoomLayout::flightMs(bad[0], true, roomOn()), 0.0);
    for (const Mix2& m : RoomLayout::mixes(bad, counted, roomOn(), 20)) {
        EXPECT_TRUE(std::isfinite(m.ll) && std::isfinite(m.rl) && std::isfinite(m.lr) &&
                    std::isfinite(m.rr));
    }

    for (auto spoil :
         {+[](RoomState& r) { r.seat.face = nan; }, +[](RoomState& r) { r.seat.x = inf; },
          +[](RoomState& r) { r.focus = nan; }, +[](RoomState& r) { r.stageWidthDeg = inf; }}) {
        RoomState room = roomOn();
        spoil(room);
        EXPECT_TRUE(RoomLayout::staged(rows, counted, room).empty());
        for (const Mix2& m : RoomLayout::mixes(rows, counted, room, 20))
            EXPECT_EQ(m, Mix2::identity);
        for (double g : RoomLayout::testGains(rows, counted, room, {1, 1, 1}, 20))
            EXPECT_EQ(g, 0.0);
    }
    RoomState room = roomOn();
    room.seat.z = nan;
    EXPECT_EQ(RoomLayout::flightMs(rows[0], true, room), 0.0);
    for (double g : RoomLayout::testGains(rows, counted, roomOn(), {nan, 1, 1}, 20))
        EXPECT_EQ(g, 0.0);

    // Placing from a seat at no number places nothing.
    const Seat lost{nan, 3, 1.1, 0};
    EXPECT_TRUE(RoomLayout::arrange({1, 2}, std::nullopt, lost).empty());
    EXPECT_FALSE(RoomLayout::inFront("Desk", {}, lost));
    // A distance or point at no number leaves the point where it is.
    const Point3 p{2.6, 0.6, 1.1};
    EXPECT_EQ(RoomLayout::onRing(p, nan, RoomState::initial().seat), p);
    EXPECT_EQ(RoomLayout::onRing(p, inf, RoomState::initial().seat), p);
    // Growing ignores points at no number.
    EXPECT_EQ(RoomLayout::grown(RoomState::initial(), {{inf, 1, 1}, {1, nan, 1}}),
              RoomState::initial());
}

TEST(RoomLayoutPoints, SettledAndOnRing) {
    EXPECT_EQ(RoomLayout::settled({1, 2, 0.01}), (Point3{1, 2, 0.05}));
    EXPECT_EQ(RoomLayout::settled({1, 2, nan}), (Point3{1, 2, 0.05}));
    EXPECT_EQ(RoomLayout::settled({1, 2, 1.5}), (Point3{1, 2, 1.5}));

    const Seat seat = RoomState::initial().seat;
    const struct {
        const char* what;
        Point3 p;
        double distance;
        Point3 want;
    } cases[] = {
        {"2.4 m ahead to 3 m", {2.6, 0.6, 1.1}, 3.0, {2.6, 0.0, 1.1}},
        {"high above, limited to the distance", {2.6, 2.0, 3.5}, 1.0, {2.6, 3.0, 2.1}},
        {"keeps height below the ears", {4.6, 3.0, 0.5}, 1.0, {4.6 - 1.2, 3.0, 0.5}},
        {"the floor lifts it", {2.6, 2.0, 0.0}, 2.0, {2.6, 3.0 - std::sqrt(4 - 1.21), 0.05}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPoint(RoomLayout::onRing(c.p, c.distance, seat), c.want);
    }
    const Point3 q = RoomLayout::onRing({4.0, 1.0, 1.8}, 3.0, seat);
    EXPECT_NEAR(SoundStage::polar(q, seat).dist, 3.0, 1e-12);
    EXPECT_NEAR(bearingDeg(q, seat), bearingDeg({4.0, 1.0, 1.8}, seat), 1e-9);
}

TEST(RoomLayoutRoom, BoxAndGrown) {
    const RoomState room = RoomState::initial();
    const struct {
        std::vector<Point3> points;
        double x0, y0;
    } boxes[] = {
        {{}, -0.3, -0.3},
        {{{0.2, 1, 1}}, -0.1, 0},
        {{{0.3, 0.3, 1}, {4, 4, 1}}, 0, 0},
        {{{-1.04, 0.25, 1}}, -1.4, -0.1},
    };
    for (auto& b : boxes) {
        const auto c = RoomLayout::box(room, b.points);
        EXPECT_NEAR(c.x0, b.x0, 1e-12);
        EXPECT_NEAR(c.y0, b.y0, 1e-12);
    }

    const Point3 seatPoint{room.seat.x, room.seat.y, room.seat.z};
    const struct {
        Point3 p;
        double width, depth, height;
    } grows[] = {
        {{6.0, 1.0, 1.0}, 6.3, 4.4, 2.6},
        {{-0.2, 1.0, 2.5}, 5.2, 4.4, 2.8},
        {{2.0, 8.05, 0.5}, 5.2, 8.4, 2.6},
        {{1.0, 1.0, 1.0}, 5.2, 4.4, 2.6},
    };
    for (auto& g : grows) {
        const RoomState r = RoomLayout::grown(room, {seatPoint, g.p});
        EXPECT_NEAR(r.width, g.width, 1e-12);
        EXPECT_NEAR(r.depth, g.depth, 1e-12);
        EXPECT_NEAR(r.height, g.height, 1e-12);
        EXPECT_EQ(r.seat, room.seat);
        EXPECT_EQ(r.focus, room.focus);
    }
    EXPECT_EQ(RoomLayout::grown(room, {}), room);
    RoomState big = room;
    big.width = 20;
    EXPECT_EQ(RoomLayout::grown(big, {{6.0, 1.0, 1.0}}).width, 20);
}

TEST(RoomLayoutPlacing, ArrangeOnAnArc) {
    const Seat seat = RoomState::initial().seat;
    const struct {
        std::vector<int> ids;
        std::optional<int> centre;
        std::vector<std::pair<int, double>> bearings;
    } cases[] = {
        {{}, std::nullopt, {}},
        {{7}, std::nullopt, {{7, 0}}},
        {{1, 2}, std::nullopt, {{1, -15}, {2, 15}}},
        {{1, 2, 3}, std::nullopt, {{1, -30}, {2, 0}, {3, 30}}},
        {{1, 2, 3, 4}, std::nullopt, {{1, -45}, {2, -15}, {3, 15}, {4, 45}}},
        {{1, 2, 3, 4, 5}, std::nullopt, {{1, -60}, {3, 0}, {5, 60}}},
        {{1, 2, 3, 4, 5, 6}, std::nullopt, {{1, -75}, {2, -45}, {6, 75}}},
        {{1, 2, 3, 4, 5, 6, 7}, std::nullopt, {{1, -75}, {2, -50}, {4, 0}, {7, 75}}},
        {{1, 2, 3, 4}, 2, {{1, -30}, {2, 0}, {3, 30}, {4, 60}}},
        {{1, 2}, 1, {{1, 0}, {2, 30}}},
        {{1, 2}, 9, {{1, -15}, {2, 15}}},
    };
    for (auto& c : cases) {
        const auto placed = RoomLayout::arrange(c.ids, c.centre, seat);
        EXPECT_EQ(placed.size(), std::set<int>(c.ids.begin(), c.ids.end()).size());
        for (auto [id, deg] : c.bearings) {
            ASSERT_TRUE(placed.count(id)) << id;
            const Point3 p = placed.at(id);
            EXPECT_NEAR(bearingDeg(p, seat), deg, 1e-9) << id;
            EXPECT_NEAR(SoundStage::polar(p, seat).flat, 2.4, 1e-12);
            EXPECT_EQ(p.z, seat.z);
        }
    }
}

TEST(RoomLayoutPlacing, InFrontTakesTheFirstFreeSpot) {
    const Seat seat = RoomState::initial().seat;
    const Point3 ahead{2.6, 0.6, 1.1};
    expectPoint(*RoomLayout::inFront("Desk", {}, seat), ahead);
    expectPoint(*RoomLayout::inFront("Desk", {ahead}, seat), {3.8, 0.92154, 1.1}, 1e-5);
    EXPECT_FALSE(RoomLayout::inFront("Kitchen speaker", {}, seat));

    // Every 30-degree spot taken, and those at 15, −15 and −45 too: the 5-degree spot
    // farthest from them all is the one left at 45.
    std::vector<Point3> taken;
    for (double a : {0, 30, -30, 60, -60, 75, -75, 15, -15, -45}) {
        const double t = a * std::numbers::pi / 180;
        taken.push_back({2.6 + 2.4 * std::sin(t), 3.0 - 2.4 * std::cos(t), 1.1});
    }
    const Point3 between = *RoomLayout::inFront("Desk", taken, seat);
    EXPECT_NEAR(bearingDeg(between, seat), 45, 1e-9);

    // A low seat still puts the speaker at least 5 cm up.
    EXPECT_EQ(RoomLayout::inFront("Desk", {}, {2, 2, 0.0, 0})->z, 0.05);

    const auto many = RoomLayout::inFront(
        {{3, "Left"}, {5, "Bathroom radio"}, {8, "Right"}, {9, "Shelf"}}, {ahead}, seat);
    ASSERT_EQ(many.size(), 3u);
    EXPECT_NEAR(bearingDeg(many.at(3), seat), 30, 1e-9);
    EXPECT_NEAR(bearingDeg(many.at(8), seat), -30, 1e-9);
    EXPECT_NEAR(bearingDeg(many.at(9), seat), 60, 1e-9);
}

TEST(RoomLayoutNames, OtherRoomAndStereo) {
    const struct {
        const char* name;
        std::optional<std::string> room;
    } rooms[] = {
        {"Kitchen2", "Kitchen"},
        {"Hallway speaker", "Hallway"},
        {"Bedroom Hall", "Bedroom"},
        {"Living room", std::nullopt},
        {"my-OFFICE_speaker", "Office"},
        {"Hallways", std::nullopt},
        {"Küche Kitchen", "Kitchen"},
        {"Kitchenö", std::nullopt},
        {"Garden\u2014left", "Garden"},
        {"\xff Porch", "Porch"},
        {"", std::nullopt},
    };
    for (auto& r : rooms) EXPECT_EQ(RoomLayout::otherRoom(r.name), r.room) << r.name;

    using S = std::optional<std::string>;
    const struct {
        S transport;
        bool cast;
        S name, model;
        bool stereo;
    } stereo[] = {
        {"Built-in", false, {}, {}, true},
        {"built-in", false, {}, {}, false},
        {"USB", true, {}, {}, true},
        {{}, false, "Living Room TV", {}, true},
        {{}, false, "TV-Stick", {}, true},
        {{}, false, "Smart TV2", {}, false},
        {{}, false, "Televisions", {}, false},
        {{}, false, "old television", {}, true},
        {{}, false, "Den", "AppleTV11,1", true},
        {{}, false, "Den", "appletv", false},
        {{}, false, {}, {}, false},
    };
    for (auto& s : stereo)
        EXPECT_EQ(RoomLayout::playsStereo(s.transport, s.cast, s.name, s.model), s.stereo)
            << s.transport.value_or("-") << " " << s.name.value_or("-");
}

}  // namespace
}  // namespace ondrel
