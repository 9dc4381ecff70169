#include "stagekit/stage/stage_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "remotekit/stage/room_layout.h"

namespace ondrel {
namespace {

RoomState roomOn() {
    RoomState room = RoomState::initial();
    room.enabled = true;
    return room;
}

StageSpeaker speaker(int id, std::optional<Point3> at, bool stereo = false,
                     std::optional<std::string> zone = std::nullopt) {
    StageSpeaker s;
    s.id = id;
    s.name = "Speaker " + std::to_string(id);
    s.place.at = at;
    s.place.stereo = stereo;
    s.place.zone = zone;
    return s;
}

// Left and right of the default seat (2.6, 3.0), 2 m ahead.
const Point3 frontLeft{1.4, 1.4, 1.1}, frontRight{3.8, 1.4, 1.1};

TEST(StageMix, SlotsFollowIdsAndLeaveOutNegativeOnes) {
    const auto s =
        StageMix::slotsOf({speaker(5, frontRight), speaker(0, frontLeft), speaker(-1, frontLeft)});
    ASSERT_EQ(s.places.size(), 6u);
    EXPECT_EQ(s.counted, (std::vector<bool>{true, false, false, false, false, true}));
    EXPECT_EQ(s.places[5].at, frontRight);
    EXPECT_FALSE(s.places[2].at.has_value());
    // The position rule wins over the stored point; a later speaker with the same id wins.
    const auto moved = StageMix::slotsOf({speaker(1, frontLeft), speaker(1, frontRight)},
                                         [](const StageSpeaker& sp) -> std::optional<Point3> {
                                             return Point3{sp.place.at->x, 9, 1};
                                         });
    EXPECT_EQ(moved.places[1].at, (Point3{frontRight.x, 9, 1}));
    EXPECT_TRUE(StageMix::slotsOf({}).places.empty());
}

TEST(StageMix, MixesAndSharesMatchTheHostsRoomRules) {
    const RoomState room = roomOn();
    const std::vector<StageSpeaker> speakers{speaker(0, frontLeft), speaker(5, frontRight, true),
                                             speaker(-1, frontLeft), speaker(2, std::nullopt),
                                             speaker(3, frontLeft, false, "Kitchen")};
    const auto mixes = StageMix::mixes(speakers, room);
    ASSERT_EQ(mixes.size(), 2u);
    // The same rows through the host's rules give the same matrices.
    const auto s = StageMix::slotsOf(speakers);
    const auto host = RoomLayout::mixes(s.places, s.counted, room, 6);
    EXPECT_EQ(mixes.at(0), host[0]);
    EXPECT_EQ(mixes.at(5), host[5]);
    EXPECT_NE(mixes.at(0), Mix2::identity);

    const auto shares = StageMix::shares(speakers, room);
    EXPECT_EQ(shares.size(), 5u);
    for (int notStaged : {-1, 2, 3}) EXPECT_EQ(shares.at(notStaged), Share(1, 1)) << notStaged;
    EXPECT_GT(shares.at(0).left, shares.at(0).right);  // the left speaker plays mostly left

    // With the room off nothing is mixed, every share is whole and no test sound is heard.
    RoomState off = room;
    off.enabled = false;
    EXPECT_TRUE(StageMix::mixes(speakers, off).empty());
    for (const auto& [id, share] : StageMix::shares(speakers, off)) EXPECT_EQ(share, Share(1, 1));
    const auto silent = StageMix::flyGains(speakers, off, 0, 2);
    EXPECT_EQ(silent.size(), 4u);  // every id of 0 or more, the one at −1 left out
    for (const auto& [id, gain] : silent) EXPECT_EQ(gain, 0);
}

TEST(StageMix, FlyGainsFollowThePuck) {
    const std::vector<StageSpeaker> speakers{speaker(0, frontLeft), speaker(1, frontRight),
                                             speaker(2, std::nullopt)};
    const auto left = StageMix::flyGains(speakers, roomOn(), -0.6, 2);
    EXPECT_GT(left.at(0), left.at(1));
    EXPECT_EQ(left.at(2), 0);
    const auto right = StageMix::flyGains(speakers, roomOn(), 0.6, 2);
    EXPECT_GT(right.at(1), right.at(0));
}

TEST(Share, FromMix) {
    const Mix2 even{0.5, 0.5, 0.5, 0.5};
    struct Row {
        Mix2 mix;
        bool stereo;
        Share share;
    } rows[] = {
        {Mix2::identity, false, {1, 1}},
        {Mix2::identity, true, {1, 1}},
        {even, true, {std::sqrt(0.5), std::sqrt(0.5)}},
        {even, false, {0.5, 0.5}},
        {{0.9, 0.1, 0.3, 0.2}, false, {0.9, 0.1}},
    };
    for (const Row& r : rows) {
        const Share s(r.mix, r.stereo);
        EXPECT_NEAR(s.left, r.share.left, 1e-12);
        EXPECT_NEAR(s.right, r.share.right, 1e-12);
    }
}

TEST(StageMix, DbText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double gain;
        const char* text;
    } rows[] = {{1, "0.0"},
                {2, "0.0"},
                {0.5, "\u22126.0"},
                {0.02, "\u221234.0"},
                {0.009, "\u2212\u221E"},
                {0, "\u2212\u221E"},
                {-1, "\u2212\u221E"},
                {nan, "\u2212\u221E"},
                {0.9945, "0.0"}};
    for (const Row& r : rows) EXPECT_EQ(StageMix::dbText(r.gain), r.text) << r.gain;
}

}  // namespace
}  // namespace ondrel
