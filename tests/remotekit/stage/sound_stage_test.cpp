#include "remotekit/stage/sound_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace ondrel {
namespace {

constexpr double pi = std::numbers::pi;
const Seat seat{2.6, 3.0, 1.1, 0};

TEST(SoundStagePolar, SeesPointsFromTheSeat) {
    struct Row {
        const char* what;
        Point3 p;
        Seat seat;
        double bearing, flat, up;
    } rows[] = {
        {"straight ahead", {2.6, 0.6, 1.1}, seat, 0, 2.4, 0},
        {"to the right", {4.6, 3.0, 1.1}, seat, pi / 2, 2.0, 0},
        {"to the left, low", {0.6, 3.0, 0.1}, seat, -pi / 2, 2.0, -1.0},
        {"straight behind", {2.6, 5.0, 1.1}, seat, pi, 2.0, 0},
        {"directly above", {2.6, 3.0, 2.1}, seat, pi, 0, 1.0},
        {"directly below", {2.6, 3.0, 0.6}, seat, pi, 0, -0.5},
        // Facing −3 rad, a point at absolute angle 3 rad: 6 − 2π.
        {"wraps",
         {2.6 + std::sin(3.0), 3.0 - std::cos(3.0), 1.1},
         {2.6, 3.0, 1.1, -3},
         6 - 2 * pi,
         1.0,
         0},
        {"facing right, ahead", {4.6, 3.0, 1.1}, {2.6, 3.0, 1.1, pi / 2}, 0, 2.0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto p = SoundStage::polar(r.p, r.seat);
        EXPECT_NEAR(p.bearing, r.bearing, 1e-12);
        EXPECT_NEAR(p.flat, r.flat, 1e-12);
        EXPECT_NEAR(p.up, r.up, 1e-12);
        EXPECT_NEAR(p.dist, std::hypot(r.flat, r.up), 1e-12);
        EXPECT_GE(p.bearing, -pi);
        EXPECT_LE(p.bearing, pi);

        const Point3 back = SoundStage::fromPolar(p.bearing, p.flat, p.up, r.seat);
        EXPECT_NEAR(back.x, r.p.x, 1e-12);
        EXPECT_NEAR(back.y, r.p.y, 1e-12);
        EXPECT_NEAR(back.z, r.p.z, 1e-12);
    }
}

TEST(SoundStagePolar, StaysFiniteForFarOffFacings) {
    const auto p = SoundStage::polar({2.6, 0.6, 1.1}, {2.6, 3.0, 1.1, 1e12});
    EXPECT_GE(p.bearing, -pi);
    EXPECT_LE(p.bearing, pi);
    // An infinite facing must not hang the wrapping.
    const auto q = SoundStage::polar({2.6, 0.6, 1.1},
                                     {2.6, 3.0, 1.1, std::numeric_limits<double>::infinity()});
    EXPECT_TRUE(std::isnan(q.bearing));
}

TEST(SoundStage, FlightTimeAndStageSources) {
    EXPECT_NEAR(SoundStage::flightMs({2.6, 3.0 - 3.43, 1.1}, seat), 10.0, 1e-12);
    EXPECT_NEAR(SoundStage::flightMs({2.6 + 2.058, 3.0 - 2.744, 1.1}, seat), 10.0, 1e-9);
    EXPECT_EQ(SoundStage::flightMs({2.6, 3.0, 1.1}, seat), 0.0);

    const auto s = SoundStage::stagePoints(seat, 30);
    EXPECT_NEAR(s.l.x, 1.4, 1e-12);
    EXPECT_NEAR(s.l.y, 0.92154, 1e-5);
    EXPECT_EQ(s.l.z, 1.1);
    EXPECT_NEAR(s.r.x, 3.8, 1e-12);
    EXPECT_NEAR(s.r.y, 0.92154, 1e-5);

    EXPECT_NEAR(SoundStage::exponent(0), 0.49829, 1e-5);
    EXPECT_NEAR(SoundStage::exponent(1), 1.99316, 1e-5);
    EXPECT_NEAR(SoundStage::exponent(0.62), 1.42511, 1e-5);
}

TEST(SoundStage, StereoSpeakerDriversStandAcrossTheLineFromTheSeat) {
    // Straight ahead: left driver at smaller x.
    auto d = SoundStage::drivers({1, {2.6, 0.6, 1.0}, true}, seat);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NEAR(d[0].x, 2.35, 1e-12);
    EXPECT_NEAR(d[1].x, 2.85, 1e-12);
    EXPECT_NEAR(d[0].y, 0.6, 1e-12);
    EXPECT_EQ(d[0].z, 1.0);
    // To the right of the seat the line runs along y: left driver toward the front wall.
    d = SoundStage::drivers({1, {4.6, 3.0, 1.1}, true}, {2.6, 3.0, 1.1, 2.0});
    EXPECT_NEAR(d[0].y, 2.75, 1e-12);
    EXPECT_NEAR(d[1].y, 3.25, 1e-12);
    // A mono speaker is its own single driver.
    const std::vector<Point3> mono{Point3{4.6, 3.0, 1.1}};
    EXPECT_EQ(SoundStage::drivers({1, {4.6, 3.0, 1.1}, false}, seat), mono);
}

TEST(SoundStageMixes, PlacedSpeakers) {
    const auto src = SoundStage::stagePoints(seat, 30);
    struct Row {
        const char* what;
        std::vector<Placed> placed;
        std::map<int, Mix2> want;
    } rows[] = {
        {"one mono speaker anywhere", {{4, {0.3, 4.1, 2.0}, false}}, {{4, {1, 1, 1, 1}}}},
        {"one stereo speaker straight ahead",
         {{0, {2.6, 0.6, 1.1}, true}},
         {{0, {0.86499, 0.50178, 0.50178, 0.86499}}}},
        {"two mono speakers on the stage sources",
         {{0, src.l, false}, {1, src.r, false}},
         {{0, {0.99958, 0.02882, 0.99958, 0.02882}}, {1, {0.02882, 0.99958, 0.02882, 0.99958}}}},
        {"a later speaker with the same id wins",
         {{2, {2.6, 0.6, 1.1}, true}, {2, {9.0, 9.0, 1.1}, false}},
         {{2, {0.02893, 0.03550, 0.02893, 0.03550}}}},
        {"nothing placed", {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto got = SoundStage::mixes(r.placed, seat, 30, 0.62);
        ASSERT_EQ(got.size(), r.want.size());
        for (const auto& [id, m] : r.want) {
            ASSERT_TRUE(got.count(id));
            const Mix2 g = got.at(id);
            EXPECT_NEAR(g.ll, m.ll, 1e-5);
            EXPECT_NEAR(g.rl, m.rl, 1e-5);
            EXPECT_NEAR(g.lr, m.lr, 1e-5);
            EXPECT_NEAR(g.rr, m.rr, 1e-5);
        }
    }
    const auto one = SoundStage::mixes({{0, {2.6, 0.6, 1.1}, true}}, seat, 30, 0.62).at(0);
    EXPECT_NEAR(one.ll * one.ll + one.lr * one.lr, 1.0, 1e-12);
}

TEST(SoundStageGains, PowerAddsUpToOneAndFavoursTheNearest) {
    const std::vector<Placed> placed{
        {0, {1.0, 1.0, 1.1}, false}, {1, {4.2, 1.0, 1.1}, true}, {2, {2.6, 5.0, 0.5}, false}};
    const Point3 nearFirst{1.2, 1.1, 1.1};
    const auto g = SoundStage::driverGains(placed, seat, nearFirst, 0.62);
    ASSERT_EQ(g.size(), 3u);
    ASSERT_EQ(g[1].size(), 2u);
    double sum = 0;
    for (auto& s : g)
        for (double v : s) sum += v * v;
    EXPECT_NEAR(sum, 1.0, 1e-12);

    const auto pg = SoundStage::pointGains(placed, nearFirst, seat, 0.62);
    EXPECT_GT(pg.at(0), pg.at(1));
    EXPECT_GT(pg.at(0), pg.at(2));
    EXPECT_NEAR(pg.at(1), std::hypot(g[1][0], g[1][1]), 1e-12);
    EXPECT_NEAR(SoundStage::pointGains({{7, {0, 0, 0}, false}}, {3, 3, 3}, seat, 0.5).at(7), 1.0,
                1e-12);
    EXPECT_TRUE(SoundStage::driverGains({}, seat, nearFirst, 0.62).empty());
    EXPECT_TRUE(SoundStage::pointGains({}, nearFirst, seat, 0.62).empty());
}

TEST(SoundStageGains, ASpeakerPlacedAtNoNumberTakesNoShare) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Placed> placed{{0, {1.0, 1.0, 1.1}, false}, {1, {nan, 1.0, 1.1}, true}};
    const auto g = SoundStage::pointGains(placed, {1.0, 1.2, 1.1}, seat, 0.62);
    EXPECT_NEAR(g.at(0), 1.0, 1e-12);
    EXPECT_EQ(g.at(1), 0.0);
    // A source at no number: nothing is heard, and nothing is not-a-number.
    const auto h = SoundStage::pointGains(placed, {nan, 0, 0}, seat, 0.62);
    EXPECT_EQ(h.at(0), 0.0);
    EXPECT_EQ(h.at(1), 0.0);
}

TEST(SoundStageWords, DirectionHeightAndDistance) {
    const struct {
        double deg;
        const char* word;
    } where[] = {{0, "Straight ahead"}, {-11.9, "Straight ahead"}, {12, "Front right"},
                 {-12, "Front left"},   {67.5, "To your right"},   {-100, "To your left"},
                 {112.5, "Back right"}, {-150, "Back left"},       {168, "Behind you"},
                 {-170, "Behind you"},  {180, "Behind you"}};
    for (auto& r : where) EXPECT_EQ(SoundStage::whereWord(r.deg), r.word) << r.deg;

    const struct {
        double up, z;
        const char* word;
    } high[] = {{-0.45, 0.65, "Below ears"},     {0.2, 0.29, "On the floor"},
                {0.6, 1.7, "Up high"},           {0.1, 1.2, "At ear height"},
                {-0.149, 0.95, "At ear height"}, {-0.3, 0.8, "Just below ears"},
                {0.59, 1.69, "Just above ears"}};
    for (auto& r : high) EXPECT_EQ(SoundStage::highWord(r.up, r.z), r.word) << r.up << " " << r.z;

    const struct {
        double d;
        const char* word;
    } far[] = {{1.19, "Close by"},   {1.2, "1 m away"}, {1.25, "1.5 m away"},
               {2.74, "2.5 m away"}, {3.9, "4 m away"}, {12.3, "12.5 m away"}};
    for (auto& r : far) EXPECT_EQ(SoundStage::farWord(r.d), r.word) << r.d;
}

TEST(SoundStageWords, NumbersThatAreNotFiniteGiveNoWord) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(SoundStage::whereWord(nan), "");
    EXPECT_EQ(SoundStage::farWord(inf), "");
    EXPECT_EQ(SoundStage::farWord(nan), "");
    EXPECT_EQ(SoundStage::highWord(nan, 1.0), "");
    EXPECT_EQ(SoundStage::highWord(0.0, inf), "");
}

TEST(SoundStageWords, GoThroughTheInstalledTranslation) {
    SoundStage::setWordLookup([](std::string_view english) -> std::string {
        if (english == "%@ m away") return "במרחק %@ מ׳";
        if (english == "Behind you") return "מאחוריך";
        return std::string(english);
    });
    EXPECT_EQ(SoundStage::farWord(2.74), "במרחק 2.5 מ׳");
    EXPECT_EQ(SoundStage::whereWord(180), "מאחוריך");
    SoundStage::setWordLookup(nullptr);
    EXPECT_EQ(SoundStage::whereWord(180), "Behind you");
}

}  // namespace
}  // namespace ondrel
