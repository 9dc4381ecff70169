#include "stagekit/model/stage_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <numbers>

#include "platform/dispatch/test_loop.h"

namespace ondrel {
namespace {

constexpr double pi = std::numbers::pi;

// A host that records what the stage asks of it.
struct RecordingActions : StageActions {
    std::vector<std::optional<Point3>> flown;
    void move(int, const Point3&) override {}
    void setStereo(int, bool) override {}
    void setZone(int, const std::optional<std::string>&) override {}
    void setSeat(const Seat&) override {}
    void setStage(double, double) override {}
    void fly(const std::optional<Point3>& at) override { flown.push_back(at); }
};

class StageModelTest : public ::testing::Test {
  protected:
    TestLoop loop;
    StageModel model;
    std::shared_ptr<RecordingActions> host = std::make_shared<RecordingActions>();
    const Seat seat{2.6, 3.0, 1.1, 0.4};
};

TEST_F(StageModelTest, StartsInThePlanWithTheDistantPast) {
    EXPECT_EQ(model.tilt(), 0);
    EXPECT_EQ(model.zoom(), 1.0);
    EXPECT_EQ(model.puck().flat, 2.0);
    EXPECT_FALSE(model.lastPuck().has_value());
    EXPECT_FALSE(model.isDome());
    EXPECT_TRUE(model.visibleTrail(loop.now()).empty());
    EXPECT_FALSE(host->canAim());
    EXPECT_TRUE(host->canRange());
}

TEST_F(StageModelTest, ToggleDomeAtTheMiddle) {
    struct Row {
        double from, tilt, yaw;
    } rows[] = {{0.5, 1, -0.3}, {0.51, 0, 0}, {0, 1, -0.3}};
    for (const Row& r : rows) {
        model.setTilt(r.from);
        model.toggleDome();
        EXPECT_EQ(model.tilt(), r.tilt) << r.from;
        EXPECT_EQ(model.yaw(), r.yaw) << r.from;
        EXPECT_EQ(model.isDome(), r.tilt == 1);
    }
}

TEST_F(StageModelTest, SignalsOnlyOnChangeButPuckAlways) {
    QSignalSpy tilt(&model, &StageModel::tiltChanged);
    QSignalSpy puck(&model, &StageModel::puckChanged);
    model.setTilt(0);
    model.setTilt(0.3);
    model.setTilt(0.3);
    EXPECT_EQ(tilt.count(), 1);
    model.setPuckValue({0, 2});
    model.setPuckValue({0, 2});
    EXPECT_EQ(puck.count(), 2);
}

TEST_F(StageModelTest, TrailKeepsEighteenAndFadesFromTheOldest) {
    for (int i = 0; i < 19; ++i) model.setPuck(0.1 * i, 2, seat, *host);
    ASSERT_EQ(model.trail().size(), 18u);
    EXPECT_EQ(model.trail().front(), StageGeometry::fromBearing(0.1, 2, 0, seat));
    EXPECT_EQ(host->flown.size(), 19u);
    EXPECT_EQ(host->flown.back(), model.trail().back());
    EXPECT_EQ(model.trail().back().z, seat.z);
    const double last = *model.lastPuck();
    EXPECT_EQ(model.visibleTrail(last + 0.05).size(), 18u);
    EXPECT_EQ(model.visibleTrail(last + 0.178).size(), 13u);  // 5.5 steps: five gone
    EXPECT_EQ(model.visibleTrail(last + 0.178).front(), model.trail()[5]);
    EXPECT_TRUE(model.visibleTrail(last + 1).empty());
    EXPECT_TRUE(model.visibleTrail(last + 1e300).empty());
}

TEST_F(StageModelTest, OrbitGoesOnceAroundEasingToTwoMetres) {
    model.setPuck(1.0, 5, seat, *host);
    model.circle(seat, host);
    EXPECT_TRUE(model.orbiting());
    loop.advance(1.28 + 1e-9);
    EXPECT_NEAR(model.puck().flat, 2.0, 1e-6);
    EXPECT_NEAR(model.puck().bearing, StageGeometry::wrapped(1.0 - 2 * pi * 0.2), 1e-3);
    loop.advance(6.38 - 1.28);
    EXPECT_TRUE(model.orbiting());
    loop.advance(0.03);  // the step due at 6.4 s, give or take the sum of 400 steps
    EXPECT_FALSE(model.orbiting());
    EXPECT_NEAR(model.puck().bearing, 1.0, 1e-9);
    EXPECT_EQ(model.puck().flat, 2.0);
    const auto sent = host->flown.size();
    loop.advance(1);
    EXPECT_EQ(host->flown.size(), sent);  // stopped by itself
}

TEST_F(StageModelTest, CircleRestartsFromWhereThePuckIs) {
    model.setPuck(0, 4, seat, *host);
    model.circle(seat, host);
    loop.advance(3.2);
    const StageModel::Puck halfway = model.puck();
    model.circle(seat, host);
    loop.advance(6.4 - 0.01);
    EXPECT_TRUE(model.orbiting());  // the first orbit would have ended by now
    loop.advance(0.05);
    EXPECT_FALSE(model.orbiting());
    EXPECT_NEAR(model.puck().bearing, halfway.bearing, 1e-9);
}

TEST_F(StageModelTest, StopFlyAlwaysTellsTheHost) {
    model.stopFly(*host);
    ASSERT_EQ(host->flown.size(), 1u);
    EXPECT_FALSE(host->flown[0].has_value());
    model.startFly(seat, *host);
    EXPECT_TRUE(model.flying());
    EXPECT_EQ(model.trail().size(), 1u);
    EXPECT_EQ(host->flown.back(), StageGeometry::fromBearing(0, 2, 0, seat));
    model.circle(seat, host);
    model.stopFly(*host);
    EXPECT_FALSE(model.orbiting());
    EXPECT_TRUE(model.trail().empty());
    const auto sent = host->flown.size();
    loop.advance(1);
    EXPECT_EQ(host->flown.size(), sent);
    EXPECT_FALSE(host->flown.back().has_value());
}

TEST_F(StageModelTest, GrowthFlashEndsAfterTheFirstCall) {
    model.flashGrowth();
    loop.advance(0.5);
    model.flashGrowth();
    loop.advance(0.399);
    EXPECT_TRUE(model.grew());
    loop.advance(0.002);
    EXPECT_FALSE(model.grew());
    loop.advance(1);
    EXPECT_FALSE(model.grew());
}

TEST(StageModelLifetime, QueuedStepsOutliveTheModelAndTheHost) {
    TestLoop loop;
    auto host = std::make_shared<RecordingActions>();
    {
        StageModel model;
        model.circle(Seat{}, host);
        model.flashGrowth();
        loop.advance(0.1);
    }
    const auto sent = host->flown.size();
    loop.advance(10);  // the orbit and the flash find no model and end
    EXPECT_EQ(host->flown.size(), sent);
    EXPECT_EQ(loop.pendingCount(), 0u);

    StageModel model;
    model.circle(Seat{}, host);
    host.reset();  // the host goes away mid-orbit
    loop.advance(10);
    EXPECT_EQ(loop.pendingCount(), 0u);
}

}  // namespace
}  // namespace ondrel
