#include "stagekit/stage/stage_geometry.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <numbers>
#include <random>
#include <string>

#include "stagekit/stage/stage_texts.h"

namespace ondrel {
namespace {

constexpr double pi = std::numbers::pi;

TEST(StageLayout, RadiusAndLabels) {
    struct Row {
        StageLayout layout;
        double radius, labels;
    } rows[] = {
        {{300, 200, 0, 0}, 87, 87 + 13 * 87.0 / 164},      // height decides
        {{300, 200, 150, 100}, 60, 60 + 13 * 60.0 / 164},  // margins over the height
        {{480, 588, 34, 30}, 480 * 164.0 / 390, 480 * 164.0 / 390 * (1 + 13.0 / 164)},
    };
    for (const Row& r : rows) {
        EXPECT_NEAR(r.layout.radius(), r.radius, 1e-9);
        EXPECT_NEAR(r.layout.labels(), r.labels, 1e-9);
    }
    EXPECT_NEAR(StageLayout({300, 200, 0, 0}).labels(), 93.90, 0.005);
    // With no height left the seat sits at the top, sunk by 40 stage units in the dome.
    EXPECT_NEAR(StageCamera::make({300, 200, 150, 100}, 1, 1, 0, 0).centre.y, 150 + 40 * 60.0 / 164,
                1e-9);
}

TEST(StageCamera, DefaultRoomOnTheCanvas) {
    const StageLayout layout{480, 588, 34, 30};
    const double scale = StageGeometry::fittedScale(layout, 0, 1);
    EXPECT_NEAR(scale, 56.62, 0.005);
    const StageCamera plan = StageCamera::make(layout, scale, 0, 0, 0);
    EXPECT_EQ(plan.centre, (StagePoint{240, 296}));
    const StageCamera dome = StageCamera::make(layout, scale, 1, 0, 0);
    EXPECT_NEAR(dome.centre.y, 345.2, 0.05);
    // The farthest speaker fits inside R − 30 points; zoom multiplies.
    EXPECT_NEAR(StageGeometry::fittedScale(layout, 6, 2), (layout.radius() - 30) / 6 * 2, 1e-9);
}

TEST(StageCamera, OneMetreAheadAndUp) {
    const Seat seat{3, 4, 1.2, 0.7};
    const double scale = 50;
    for (double tilt : {0.0, 1.0}) {
        const StageCamera c = StageCamera::make({400, 400, 0, 0}, scale, tilt, 0, seat.face);
        const auto ahead = StageGeometry::projectBearing(0, 1, 0, seat, c);
        EXPECT_NEAR(ahead.at.x, c.centre.x, 1e-9);
        EXPECT_NEAR(c.centre.y - ahead.at.y, tilt == 0 ? scale : 0.532 * scale, 0.001 * scale);
        const auto up = StageGeometry::project({seat.x, seat.y, seat.z + 1}, seat, c);
        if (tilt == 1) {
            EXPECT_NEAR(c.centre.y - up.at.y, 0.847 * scale, 0.001 * scale);
        } else {
            EXPECT_NEAR(ahead.depth, 0, 1e-12);
        }
        // The same point from the room agrees with the bearing form.
        const auto fromRoom =
            StageGeometry::project(StageGeometry::fromBearing(0, 1, 0, seat), seat, c);
        EXPECT_NEAR(fromRoom.at.x, ahead.at.x, 1e-9);
        EXPECT_NEAR(fromRoom.at.y, ahead.at.y, 1e-9);
    }
    // The seat maps to the centre; farther in the dome means larger depth.
    const StageCamera dome = StageCamera::make({400, 400, 0, 0}, scale, 1, 0, seat.face);
    EXPECT_EQ(StageGeometry::project({3, 4, 1.2}, seat, dome).at, dome.centre);
    EXPECT_GT(StageGeometry::projectBearing(0, 2, 0, seat, dome).depth,
              StageGeometry::projectBearing(pi, 2, 0, seat, dome).depth);
}

TEST(StageCamera, InverseUndoesForwardOnItsPlane) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1), angle(-pi, pi), metres(-6, 6);
    for (int i = 0; i < 500; ++i) {
        const Seat seat{metres(random), metres(random), 1 + unit(random), angle(random)};
        const StageCamera c = StageCamera::make({500, 500, 20, 20}, 30 + 40 * unit(random),
                                                unit(random), angle(random), angle(random));
        const double up = metres(random) / 3;
        const Point3 p{seat.x + metres(random), seat.y + metres(random), seat.z + up};
        const auto back =
            StageGeometry::unproject(StageGeometry::project(p, seat, c).at, up, seat, c);
        EXPECT_NEAR(back.point.x, p.x, 1e-9);
        EXPECT_NEAR(back.point.y, p.y, 1e-9);
        EXPECT_NEAR(back.point.z, p.z, 1e-9);
        EXPECT_GE(back.bearing, -pi);
        EXPECT_LE(back.bearing, pi);
    }
}

class StageWordsInLocale : public ::testing::Test {
  protected:
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
};

// A decimal comma wherever the C or C++ library would look for one.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST_F(StageWordsInLocale, FacingAndReadout) {
    const Seat ahead{2, 5, 1.2, 0};
    const auto at = [&](double degrees, double flat, double up) {
        return StageGeometry::fromBearing(degrees * pi / 180, flat, up, ahead);
    };
    struct Row {
        const char* what;
        Seat seat;
        std::string words;
    } facings[] = {
        {"exactly π", {0, 0, 0, pi}, "turned 180° right"},
        {"exactly −π", {0, 0, 0, -pi}, "turned 180° left"},
        {"3.2 rad wraps to the left", {0, 0, 0, 3.2}, "turned 177° left"},
        {"ahead", {0, 0, 0, 0.004}, "facing the front wall"},
    };
    struct Place {
        const char* what;
        Point3 p;
        std::string words;
    } places[] = {
        {"ahead at ear height", at(0, 2, 0), "Straight ahead, 2.0 m, at ear height"},
        {"179.6° rounds to behind", at(179.6, 2, 0), "Right behind you, 2.0 m, at ear height"},
        {"179.4° stays aside", at(179.4, 2, 0), "179° right, 2.0 m, at ear height"},
        {"a hair up", at(-40, 1, 0.04), "40° left, 1.0 m, at ear height"},
        {"below", at(90, 0.4, -0.3), "90° right, 0.5 m, 0.3 m below your ears"},
        {"above", at(-90, 1.5, 0.8), "90° left, 1.7 m, 0.8 m above your ears"},
    };
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "C locale" : german ? "de_DE" : "comma numpunct");
        for (const Row& r : facings) EXPECT_EQ(StageGeometry::facing(r.seat), r.words) << r.what;
        for (const Place& p : places)
            EXPECT_EQ(StageGeometry::readout(p.p, ahead), p.words) << p.what;
        std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    }
}

TEST_F(StageWordsInLocale, TextsGoThroughTheInstalledLookup) {
    StageTexts::setLookup([](std::string_view english) -> std::string {
        if (english == "%@, %@ m, %@") return "%@ | %@ Meter | %@";
        if (english == "Straight ahead") return "Geradeaus";
        return std::string(english);
    });
    EXPECT_EQ(StageGeometry::readout({0, -2, 0}, Seat{}), "Geradeaus | 2.0 Meter | at ear height");
    StageTexts::setLookup(nullptr);
}

}  // namespace
}  // namespace ondrel
