#include "stagekit/stage/place_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ondrel {
namespace {

constexpr double pi = 3.14159265358979323846;
const Seat seat{2.6, 3.0, 1.1, 0.3};

SoundStage::Polar polarOf(const Point3& p) {
    return SoundStage::polar(p, seat);
}
double degreesOf(const Point3& p) {
    return polarOf(p).bearing * 180 / pi;
}

TEST(ShareBar, SplitsInWholePercent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        Share share;
        ShareSplit split;
    } rows[] = {{{0, 0}, {50, 50}},   {{1, 0}, {100, 0}},   {{0, 1}, {0, 100}},
                {{1, 7}, {13, 87}},   {{nan, 1}, {0, 100}}, {{nan, nan}, {50, 50}},
                {{inf, 1}, {0, 100}}, {{-1, 0.5}, {50, 50}}};
    for (const Row& r : rows)
        EXPECT_EQ(PlaceRules::split(r.share), r.split) << r.share.left << " " << r.share.right;
}

TEST(PlaceTiles, DirectionDialRoundsToFiveDegrees) {
    const Point3 at = PlaceRules::placed(1.0, 2.5, 0.4, seat);
    struct Row {
        double pointedDeg, placedDeg;
    } rows[] = {{7, 5}, {8, 10}, {-7, -5}, {-8, -10}, {0, 0}, {178, 180}};
    for (const Row& r : rows) {
        const double a = r.pointedDeg * pi / 180;
        const Point3 p = PlaceRules::direction(10 * std::sin(a), -10 * std::cos(a), at, seat);
        EXPECT_NEAR(std::fabs(degreesOf(p)), std::fabs(r.placedDeg), 1e-9) << r.pointedDeg;
        EXPECT_NEAR(polarOf(p).flat, 2.5, 1e-9);
        EXPECT_NEAR(polarOf(p).up, 0.4, 1e-9);
    }
}

TEST(PlaceTiles, DistanceRulerScaleAndLimits) {
    const SoundStage::Polar start = polarOf(PlaceRules::placed(0.5, 2.0, 0, seat));
    EXPECT_NEAR(polarOf(*PlaceRules::distance(start, 32, false, seat)).dist, 5.0, 1e-9);
    EXPECT_FALSE(PlaceRules::distance(start, 0, false, seat).has_value());
    EXPECT_FALSE(PlaceRules::distance(start, 32, true, seat).has_value());  // measured: locked
    const SoundStage::Polar raised = polarOf(PlaceRules::placed(0.5, 2.0, 0.9, seat));
    EXPECT_NEAR(polarOf(*PlaceRules::distance(raised, -1000, false, seat)).dist, 1.1, 1e-9);
    EXPECT_NEAR(polarOf(*PlaceRules::distance(raised, 1000, false, seat)).dist, 12, 1e-9);
    EXPECT_NEAR(polarOf(*PlaceRules::distance(raised, -1000, false, seat)).bearing, 0.5, 1e-9);
}

TEST(PlaceTiles, HeightSideViewScaleFloorAndSphere) {
    const SoundStage::Polar start = polarOf(PlaceRules::placed(-0.4, 2.0, 0, seat));
    const Point3 up = *PlaceRules::height(start, -36, false, seat);
    EXPECT_NEAR(polarOf(up).up, 2.6, 1e-9);
    EXPECT_NEAR(polarOf(up).flat, 2.0, 1e-9);
    EXPECT_NEAR(PlaceRules::height(start, 1000, false, seat)->z, 0.05, 1e-9);
    EXPECT_FALSE(PlaceRules::height(start, 0, false, seat).has_value());
    // Measured: the point slides on the sphere of its distance and stops 0.05 m short of it.
    const Point3 onSphere = *PlaceRules::height(start, -18, true, seat);
    EXPECT_NEAR(polarOf(onSphere).dist, 2.0, 1e-9);
    EXPECT_NEAR(polarOf(onSphere).up, 1.3, 1e-9);
    EXPECT_NEAR(polarOf(*PlaceRules::height(start, -1000, true, seat)).up, 1.95, 1e-9);
    // A speaker a hair from the seat: the bounds cross and "at least" then "at most" decides.
    const SoundStage::Polar close = polarOf(PlaceRules::placed(0, 0.01, 0.02, seat));
    const Point3 held = *PlaceRules::height(close, -36, true, seat);
    EXPECT_TRUE(std::isfinite(held.x) && std::isfinite(held.y) && std::isfinite(held.z));
    EXPECT_NEAR(polarOf(held).up, close.dist - 0.05, 1e-9);
}

TEST(PlaceTiles, AccessibilitySteps) {
    using PlaceRules::Tile;
    struct Row {
        double fromDeg;
        int step;
        double toDeg;
    } rows[] = {{7, 1, 15}, {8, 1, 30}, {8, -1, 0}, {-37, -1, -45}};
    for (const Row& r : rows) {
        const Point3 at = PlaceRules::placed(r.fromDeg * pi / 180, 2, 0, seat);
        EXPECT_NEAR(degreesOf(*PlaceRules::adjust(Tile::direction, r.step, at, false, seat)),
                    r.toDeg, 1e-9)
            << r.fromDeg;
    }
    const Point3 at = PlaceRules::placed(0.2, 2.0, 0.3, seat);
    EXPECT_NEAR(polarOf(*PlaceRules::adjust(Tile::distance, 1, at, false, seat)).dist,
                polarOf(at).dist + 0.5, 1e-9);
    EXPECT_FALSE(PlaceRules::adjust(Tile::distance, 1, at, true, seat).has_value());
    EXPECT_NEAR(polarOf(*PlaceRules::adjust(Tile::height, -1, at, false, seat)).up, 0.2, 1e-9);
    const Point3 kept = *PlaceRules::adjust(Tile::height, 1, at, true, seat);
    EXPECT_NEAR(polarOf(kept).dist, polarOf(at).dist, 1e-9);
    const Point3 low = PlaceRules::placed(0, 2, 0.05 - seat.z, seat);
    EXPECT_NEAR(PlaceRules::adjust(Tile::height, -1, low, false, seat)->z, 0.05, 1e-9);
}

}  // namespace
}  // namespace ondrel
