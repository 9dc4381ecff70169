#include "remotekit/stage/sound_stage.h"
#include "stage_view_fixture.h"

namespace ondrel::testing_stage {
namespace {

double bearingOf(const Point3& p, const Seat& seat) {
    return SoundStage::polar(p, seat).bearing * 180 / pi;
}

class SpeakerDragTest : public StageViewTest {
  protected:
    // One speaker 2 m straight ahead at ear height; live, as the room model keeps it.
    void SetUp() override {
        StageViewTest::SetUp();
        view.setSpeakers({speaker(5, around(0, 2))});
    }
    QPointF speakerPoint() const { return onCanvas(view.speakers()[0].place.at.value()); }
};

TEST_F(SpeakerDragTest, AClickOrAShortDragIsATap) {
    for (const double distance : {0.0, 3.0}) {
        host->moves.clear();
        press(speakerPoint());
        if (distance > 0) drag(speakerPoint() + QPointF(1.5, 1.5), 3);
        release();
        EXPECT_EQ(view.selection(), 5) << distance;
        EXPECT_TRUE(host->moves.empty()) << distance;
        click(speakerPoint());
        EXPECT_FALSE(view.selection().has_value()) << distance;
    }
    // The change that reaches 4 points selects the speaker and moves it in that same change.
    const QPointF from = speakerPoint();
    press(from);
    send(QEvent::MouseMove, from + QPointF(2.5, 0), Qt::LeftButton);
    EXPECT_TRUE(host->moves.empty());
    send(QEvent::MouseMove, from + QPointF(2.5, 1.5), Qt::LeftButton);
    EXPECT_EQ(view.selection(), 5);
    ASSERT_EQ(host->moves.size(), 1u);
    EXPECT_EQ(model.drag(), (StageModel::Drag{StageModel::Drag::Kind::speaker, 5}));
    last_ = from + QPointF(2.5, 1.5);
    release();
    EXPECT_EQ(view.selection(), 5);  // a drag's release is no tap
    EXPECT_FALSE(model.drag().has_value());
    EXPECT_TRUE(model.overrides().empty());
}

TEST_F(SpeakerDragTest, PlanStepsSnapBearingsAndRings) {
    struct Row {
        double bearing, distance;
        double wantBearing, wantDistance;
        std::optional<double> tick;
        std::optional<int> ring;
    } rows[] = {
        {44.0, 2.5, 45, 2.5, 45, std::nullopt},   {43.3, 2.5, 43, 2.5, std::nullopt, std::nullopt},
        {-20.2, 2.95, -20, 3.0, std::nullopt, 3}, {10.0, 2.92, 10, 2.9, std::nullopt, std::nullopt},
        {0.0, 0.03, 0, 0.3, 0, std::nullopt},  // never the ring of 0 m
    };
    for (const Row& r : rows) {
        view.setSpeakers({speaker(5, around(0, 2))});
        press(speakerPoint());
        drag(atBearing(r.bearing, r.distance), 6);
        ASSERT_FALSE(host->moves.empty());
        const Point3 at = host->moves.back().second;
        const auto polar = SoundStage::polar(at, room.seat);
        EXPECT_NEAR(polar.bearing * 180 / pi, r.wantBearing, 1e-6) << r.bearing;
        EXPECT_NEAR(polar.dist, r.wantDistance, 1e-6) << r.bearing;
        EXPECT_EQ(model.snap().tick, r.tick) << r.bearing;
        EXPECT_EQ(model.snap().ring, r.ring) << r.bearing;
        EXPECT_NEAR(at.x, model.overrides().at(5).x, 1e-12);  // shown at once
        release();
        EXPECT_EQ(model.snap(), StageModel::Snap{});
    }
}

TEST_F(SpeakerDragTest, PlanKeepsHeightAndMeasuredDistance) {
    // Half a metre above the ears it comes no nearer than 0.6 m.
    view.setSpeakers({speaker(5, around(0, 2, 0.5))});
    press(speakerPoint());
    drag(atBearing(0, 0.2, 0.5), 6);
    EXPECT_NEAR(SoundStage::polar(host->moves.back().second, room.seat).dist, 0.6, 1e-6);
    EXPECT_NEAR(host->moves.back().second.z, room.seat.z + 0.5, 1e-9);
    release();

    StageSpeaker ranged = speaker(5, around(0, 2));
    ranged.place.measuredDistance = 2.0;
    view.setSpeakers({ranged});
    press(speakerPoint());
    drag(atBearing(-60.4, 3.5), 6);
    const auto polar = SoundStage::polar(host->moves.back().second, room.seat);
    EXPECT_NEAR(polar.dist, 2.0, 1e-6);
    EXPECT_NEAR(polar.bearing * 180 / pi, -60, 1e-6);
    EXPECT_FALSE(model.snap().ring.has_value());
    release();
}

TEST_F(SpeakerDragTest, ShiftOrAltAtThePressChangesOnlyTheHeight) {
    for (const Qt::KeyboardModifier key : {Qt::ShiftModifier, Qt::AltModifier}) {
        const Point3 start = around(0, 2);
        view.setSpeakers({speaker(5, start)});
        const double perMetre = view.scale();
        press(speakerPoint(), key);
        drag(speakerPoint() + QPointF(3.25, -0.6 * perMetre), 5);  // modifiers let go: still height
        const Point3 at = host->moves.back().second;
        EXPECT_NEAR(at.z, start.z + 0.6, 1e-9) << key;
        EXPECT_NEAR(at.x, start.x, 1e-12);
        EXPECT_NEAR(at.y, start.y, 1e-12);
        drag(speakerPoint() + QPointF(0, -20 * perMetre));
        EXPECT_NEAR(host->moves.back().second.z, room.height, 1e-9);
        drag(speakerPoint() + QPointF(0, 20 * perMetre));
        EXPECT_NEAR(host->moves.back().second.z, 0.05, 1e-9);
        release();
    }
    // Without a modifier at the press, a vertical move moves it in the plan.
    view.setSpeakers({speaker(5, around(0, 2))});
    press(speakerPoint());
    drag(speakerPoint() + QPointF(0, -0.5 * view.scale()), 4, Qt::ShiftModifier);
    EXPECT_NEAR(host->moves.back().second.z, room.seat.z, 1e-9);
    release();
}

TEST_F(SpeakerDragTest, RangedHeightDragsKeepTheDistanceEvenWithinFiveCentimetres) {
    struct Row {
        double measured;
        double lift;  // metres the finger asks for
        double wantUp;
    } rows[] = {{2.0, 0.5, 0.5}, {2.0, 2.5, 1.5}, {0.03, 0.5, 0.0}, {0.03, -0.5, 0.0}};
    for (const Row& r : rows) {
        StageSpeaker s = speaker(5, around(20, 2.0));  // stored 2 m out, ranged closer
        s.place.measuredDistance = r.measured;
        view.setSpeakers({s});
        press(speakerPoint(), Qt::ShiftModifier);
        drag(speakerPoint() + QPointF(0, -r.lift * view.scale()), 5);
        ASSERT_FALSE(host->moves.empty());
        const Point3 at = host->moves.back().second;
        const auto polar = SoundStage::polar(at, room.seat);
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
        // Held within the distance less 5 cm (room height caps the 2.5 m ask at 1.5 m up).
        EXPECT_NEAR(polar.up, std::min(r.wantUp, std::max(r.measured - 0.05, 0.0)), 1e-9)
            << r.measured << " " << r.lift;
        if (r.measured > 0.05) {
            EXPECT_NEAR(polar.dist, r.measured, 1e-6);
        }
        EXPECT_NEAR(bearingOf(at, room.seat), 20, 1e-6);
        release();
        host->moves.clear();
    }
}

TEST_F(SpeakerDragTest, DomeKeepsEarHeightAndStopsTheElevation) {
    model.setTilt(1);
    const Point3 start = around(0, 2);
    view.setSpeakers({speaker(5, start)});
    press(speakerPoint());
    drag(speakerPoint() + QPointF(24.5, 0.6), 6);
    ASSERT_FALSE(host->moves.empty());
    EXPECT_NEAR(host->moves.back().second.z, room.seat.z, 1e-9);
    EXPECT_NEAR(SoundStage::polar(host->moves.back().second, room.seat).dist, 2, 0.01);
    // Up over the top of the sphere and down under the floor: the elevation stops at its ends.
    const auto sweep = [&](double dy, int steps) {
        double lowest = 10, highest = -10;
        for (int i = 0; i < steps; ++i) {
            drag(last_ + QPointF(0, dy), 1);
            const double e = model.scratch().speaker->elevation;
            lowest = std::min(lowest, e);
            highest = std::max(highest, e);
            EXPECT_GE(host->moves.back().second.z, 0.05 - 1e-12);
        }
        return std::pair{lowest, highest};
    };
    const auto [low1, high1] = sweep(-5, 30);
    EXPECT_EQ(high1, 1.45);
    EXPECT_GE(low1, -1.2);
    const auto [low2, high2] = sweep(10, 60);
    EXPECT_EQ(low2, -1.2);
    EXPECT_LE(high2, 1.45);
    release();
}

TEST_F(SpeakerDragTest, DroppingOnTheShelfMovesItOut) {
    const Point3 start = *view.speakers()[0].place.at;
    const QRectF shelf = view.shelf()->trayFrame();
    ASSERT_GT(shelf.width(), 0);
    press(speakerPoint());
    drag(QPointF(shelf.left() - 9.5, shelf.center().y()), 8);  // within 10 points of it
    EXPECT_TRUE(model.shelfHot());
    EXPECT_EQ(view.shelf()->header(), "DROP TO MOVE IT OUT");
    host->calls.clear();
    release();
    EXPECT_FALSE(model.shelfHot());
    ASSERT_EQ(host->calls, (std::vector<std::string>{"move", "zone"}));
    EXPECT_NEAR(host->moves.back().second.x, start.x, 1e-12);
    EXPECT_NEAR(host->moves.back().second.y, start.y, 1e-12);
    EXPECT_EQ(host->zones.back().second, std::optional<std::string>("Another room"));
    EXPECT_EQ(model.fresh(), 5);
    EXPECT_TRUE(view.inputs().placed.empty());
    ASSERT_EQ(view.shelf()->speakers().size(), 1u);
    loop.advance(1.4);
    EXPECT_EQ(model.fresh(), 5);
    loop.advance(0.2);
    EXPECT_FALSE(model.fresh().has_value());
}

// ---- the seat, the width and the background -------------------------------------------------

class StageDragTest : public StageViewTest {
  protected:
    // A canvas angle clear of every handle (the face handle sits straight up).
    static constexpr double base = -120;
    // A point `radius` points from the seat's point at a canvas angle (degrees, clockwise from
    // straight up).
    QPointF onDial(double degrees, double radius) const {
        const double a = degrees * pi / 180;
        return seatPoint() + QPointF(radius * std::sin(a), -radius * std::cos(a));
    }
    double faceOf(const Seat& seat) const { return seat.face * 180 / pi; }
};

TEST_F(StageDragTest, TheDialBandTurnsTheFaceInThePlanOnly) {
    // R = 201.85: the band runs from R − 16 to the labels (R + 16) + 12.
    struct Row {
        double radius;
        bool turns;
    } rows[] = {{200, true}, {180, false}, {235, false}};
    for (const Row& r : rows) {
        host->seats.clear();
        press(onDial(base, r.radius));
        drag(onDial(base + 29, r.radius), 6);
        EXPECT_EQ(!host->seats.empty(), r.turns) << r.radius;
        release();
        loop.advance(1);
        room.seat.face = 0;
        view.setRoom(room);
        model.setTilt(0);
        model.setYaw(0);
    }
    model.setTilt(1);
    host->seats.clear();
    press(onDial(base, 200));
    drag(onDial(base + 29, 200), 6);
    EXPECT_TRUE(host->seats.empty());
    EXPECT_EQ(model.scratch().background, StageModel::Scratch::Background::tilt);
    release();
}

TEST_F(StageDragTest, FaceTurnsSnapAndTellTheHostOnlyOnChange) {
    press(onDial(base, 200));
    drag(onDial(base + 29, 200), 6);
    EXPECT_NEAR(faceOf(host->seats.back()), 30, 1e-9);
    const std::size_t told = host->seats.size();
    drag(onDial(base + 29.5, 200), 3);  // still 30
    EXPECT_EQ(host->seats.size(), told);
    drag(onDial(base + 27.9, 200), 3);
    EXPECT_NEAR(faceOf(host->seats.back()), 28, 1e-9);
    EXPECT_TRUE(model.viewFace().has_value());  // the view holds still while the seat turns
    EXPECT_NEAR(*model.viewFace(), 0, 1e-12);
    release();
    EXPECT_NEAR(*model.viewFace(), 28 * pi / 180, 1e-9);
    loop.advance(StagePointer::faceReleaseSeconds);
    EXPECT_FALSE(model.viewFace().has_value());
}

TEST_F(StageDragTest, FaceTurnsAcrossTheBackTakeTheShortWay) {
    room.seat.face = 170 * pi / 180;
    view.setRoom(room);
    press(onDial(base, 200));
    drag(onDial(base + 20, 200), 8);
    EXPECT_NEAR(faceOf(host->seats.back()), -170, 1e-9);
    release();
    // The view turns 20° on, not 340° back.
    EXPECT_NEAR(*model.viewFace() * 180 / pi, 190, 1e-9);
    EXPECT_NEAR(view.scene()->camera().face * 180 / pi, 190, 1e-9);
    // A new turn before the release keeps the held face.
    loop.advance(0.3);
    press(onDial(base, 200));
    EXPECT_NEAR(*model.viewFace() * 180 / pi, 190, 1e-9);
    loop.advance(1);
    EXPECT_TRUE(model.viewFace().has_value());
    release();
    loop.advance(1);
    EXPECT_FALSE(model.viewFace().has_value());
    // Handed back to the seat without a turn of the drawn view.
    EXPECT_NEAR(std::remainder(view.scene()->camera().face - 190 * pi / 180, 2 * pi), 0, 1e-9);
}

TEST_F(StageDragTest, AClickOnTheFaceHandleRunsOneStep) {
    for (const auto& [from, to] : {std::pair{31.0, 30.0}, std::pair{37.4, 37.0}}) {
        room.seat.face = from * pi / 180;
        view.setRoom(room);
        loop.advance(1);
        host->seats.clear();
        QPointF handle;
        for (const StageHandle& h : view.scene()->handles())
            if (h.kind == StageHandle::Kind::face) handle = h.at;
        click(handle + QPointF(0.25, 0.5));
        ASSERT_EQ(host->seats.size(), 1u) << from;
        EXPECT_NEAR(faceOf(host->seats[0]), to, 1e-9);
        loop.advance(1);
    }
}

TEST_F(StageDragTest, TurnStepsWrapToWholeDegrees) {
    room.seat.face = 172.6 * pi / 180;
    view.setRoom(room);
    view.pointer().turn(15 * pi / 180);
    EXPECT_NEAR(faceOf(host->seats.back()), -172, 1e-9);
}

TEST_F(StageDragTest, WidthDragsSnapAndHoldWithinTheirRange) {
    struct Row {
        double at;
        double width;
    } rows[] = {{28.3, 30}, {31.7, 30}, {28.1, 28}, {0.4, 15}, {80, 60}, {-44.6, 45}};
    for (const Row& r : rows) {
        for (const double side : {-1.0, 1.0}) {
            host->widths.clear();
            QPointF handle;
            for (const StageHandle& h : view.scene()->handles())
                if (h.kind ==
                    (side < 0 ? StageHandle::Kind::leftEdge : StageHandle::Kind::rightEdge))
                    handle = h.at;
            press(handle);
            drag(atBearing(side * r.at, 2.4), 6);
            ASSERT_FALSE(host->widths.empty());
            EXPECT_EQ(host->widths.back(), r.width) << r.at << " " << side;
            EXPECT_EQ(model.widthOverride(), r.width);
            release();
            EXPECT_FALSE(model.widthOverride().has_value());
            room.stageWidthDeg = 30;
            view.setRoom(room);
        }
    }
}

TEST_F(StageDragTest, BackgroundTapsClearAndDragsTilt) {
    view.setSelection(StageView::seatID);
    click(QPointF(30.5, 560.5));
    EXPECT_FALSE(view.selection().has_value());

    struct Row {
        double up;  // points dragged upward
        double settles;
    } rows[] = {{120, 1}, {60, 0}, {4, 0}};
    for (const Row& r : rows) {
        model.setTilt(0);
        view.setSelection(2);
        press(QPointF(30.5, 560.5));
        drag(QPointF(30.5, 560.5 - r.up), 6);
        if (r.up >= 5) {
            EXPECT_NEAR(model.tilt(), std::min(r.up / 220, 1.0), 1e-9) << r.up;
        }
        release();
        EXPECT_EQ(model.tilt(), r.settles) << r.up;
        EXPECT_EQ(view.selection().has_value(), r.up >= 5) << r.up;
    }
}

TEST_F(StageDragTest, WhileFlyingTheBackgroundMovesThePuck) {
    model.setFlying(true);
    model.circle(room.seat, host);
    ASSERT_TRUE(model.orbiting());
    view.setSelection(StageView::seatID);
    host->flights.clear();
    click(atBearing(90, 1.5));
    EXPECT_FALSE(model.orbiting());
    ASSERT_FALSE(host->flights.empty());
    EXPECT_NEAR(model.puck().bearing * 180 / pi, 90, 1e-6);
    EXPECT_NEAR(model.puck().flat, 1.5, 1e-6);
    EXPECT_EQ(view.selection(), StageView::seatID);
    // Never more than 14 m out.
    model.setZoom(0.3);
    press(atBearing(-90, 1));
    drag(QPointF(0.5, seatPoint().y()), 4);
    EXPECT_LE(model.puck().flat, 14);
    release();
    EXPECT_FALSE(model.drag().has_value());
}

}  // namespace
}  // namespace ondrel::testing_stage
