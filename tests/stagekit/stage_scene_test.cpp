#include "stagekit/scene/stage_scene.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>

#include "remotekit/stage/sound_stage.h"

namespace ondrel {
namespace {

struct RecordingHost : StageActions {
    std::vector<double> widths;
    std::vector<std::pair<int, Point3>> moves;
    void move(int id, const Point3& at) override { moves.push_back({id, at}); }
    void setStereo(int, bool) override {}
    void setZone(int, const std::optional<std::string>&) override {}
    void setSeat(const Seat&) override {}
    void setStage(double widthDeg, double) override { widths.push_back(widthDeg); }
    void fly(const std::optional<Point3>&) override {}
};

class StageSceneTest : public ::testing::Test {
  protected:
    StageModel model;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    StageScene scene;

    void SetUp() override {
        scene.resize(480, 588);
        set({});
    }

    void set(std::vector<std::pair<int, double>> speakersAtDegrees, double widthDeg = 30,
             double tilt = 0) {
        StageInputs in;
        in.room = RoomState::initial();
        in.room.enabled = true;
        in.seat = in.room.seat;
        in.widthDeg = widthDeg;
        in.model = &model;
        in.actions = host;
        in.layout = {480, 588, 34, 30};
        in.box = {0, in.room.width, 0, in.room.depth, in.room.height};
        for (auto [id, degrees] : speakersAtDegrees) {
            StageSpeaker s;
            s.id = id;
            s.name = s.shortName = "Speaker " + std::to_string(id);
            s.place.at = StageGeometry::fromBearing(degrees * M_PI / 180, 2, 0, in.seat);
            in.speakers.push_back(s);
            in.placed.push_back({s, *s.place.at});
        }
        scene.setInputs(in);
        scene.setCameraTargets(tilt, 0, in.seat.face, StageGeometry::fittedScale(in.layout, 2, 1));
    }

    QAccessibleInterface* element(StageHandle::Kind kind, int id = 0) {
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&scene);
        const auto handles = scene.handles();
        for (std::size_t i = 0; i < handles.size(); ++i)
            if (handles[i].kind == kind && handles[i].id == id)
                return root->child(static_cast<int>(i));
        return nullptr;
    }
};

TEST_F(StageSceneTest, SaysWhatTheStageHolds) {
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&scene);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(QAccessible::Name), "Sound stage");
    EXPECT_EQ(root->text(QAccessible::Value), "0 speakers around you, the stage 60 degrees wide");
    set({}, 22.7);
    EXPECT_EQ(root->text(QAccessible::Value), "0 speakers around you, the stage 45 degrees wide");
    QAccessibleInterface* left = element(StageHandle::Kind::leftEdge);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->text(QAccessible::Name), "Left of the stage");
    EXPECT_EQ(left->text(QAccessible::Value), "22 degrees from ahead");
    EXPECT_EQ(element(StageHandle::Kind::face)->text(QAccessible::Value), "facing the front wall");
    EXPECT_EQ(element(StageHandle::Kind::seat)->text(QAccessible::Name), "Your seat");
}

TEST_F(StageSceneTest, WidthStepsStayWithinTheirBounds) {
    struct Row {
        double from;
        int direction;
        double to;
    } rows[] = {{58, 1, 60}, {60, 1, 60}, {17, -1, 15}, {30, -1, 25}};
    for (const Row& r : rows) {
        set({}, r.from);
        host->widths.clear();
        QAccessibleInterface* right = element(StageHandle::Kind::rightEdge);
        right->actionInterface()->doAction(r.direction > 0
                                               ? QAccessibleActionInterface::increaseAction()
                                               : QAccessibleActionInterface::decreaseAction());
        ASSERT_EQ(host->widths.size(), 1u) << r.from;  // called even when nothing changes
        EXPECT_EQ(host->widths[0], r.to) << r.from;
    }
}

TEST_F(StageSceneTest, SpeakerStepsTurnFromTheNearestMultiple) {
    struct Row {
        double from;
        int direction;
        double to;
    } rows[] = {{37, 1, 45}, {37, -1, 15}, {172, 1, 180}, {-52, -1, -60}};
    for (const Row& r : rows) {
        set({{4, r.from}});
        host->moves.clear();
        element(StageHandle::Kind::speaker, 4)
            ->actionInterface()
            ->doAction(r.direction > 0 ? QAccessibleActionInterface::increaseAction()
                                       : QAccessibleActionInterface::decreaseAction());
        ASSERT_EQ(host->moves.size(), 1u);
        const auto polar = SoundStage::polar(host->moves[0].second, scene.inputs().seat);
        EXPECT_NEAR(std::fabs(polar.bearing * 180 / M_PI), std::fabs(r.to), 1e-6) << r.from;
        EXPECT_NEAR(polar.flat, 2, 1e-9);
    }
}

TEST_F(StageSceneTest, HitTestFindsTheFrontMostTarget) {
    set({{1, 0}, {2, 0}, {3, 30}});
    const StageCamera cam = scene.camera();
    EXPECT_EQ(scene.hitTest({cam.centre.x, cam.centre.y}).kind, StageHandle::Kind::seat);
    // Two speakers on one spot: the one placed last is on top.
    const StageProjection ahead = StageGeometry::projectBearing(0, 2, 0, scene.inputs().seat, cam);
    EXPECT_EQ(scene.hitTest({ahead.at.x + 10, ahead.at.y}).id, 2);
    // The width handles lie beyond the speakers at 2 m: on their own points they are hit.
    const StageProjection edge =
        StageGeometry::projectBearing(M_PI / 6, 2.4, 0, scene.inputs().seat, cam);
    EXPECT_EQ(scene.hitTest({edge.at.x, edge.at.y}).kind, StageHandle::Kind::rightEdge);
    const StageProjection left =
        StageGeometry::projectBearing(-M_PI / 6, 2.4, 0, scene.inputs().seat, cam);
    EXPECT_EQ(scene.hitTest({left.at.x, left.at.y}).kind, StageHandle::Kind::leftEdge);
    const double faceY = cam.centre.y - scene.inputs().layout.radius() - 7;
    EXPECT_EQ(scene.hitTest({cam.centre.x, faceY}).kind, StageHandle::Kind::face);
    EXPECT_EQ(scene.hitTest({5, 5}).kind, StageHandle::Kind::canvas);
    set({}, 30, 0.35);  // no face handle from 0.35 on
    EXPECT_EQ(scene
                  .hitTest({scene.camera().centre.x,
                            scene.camera().centre.y - scene.inputs().layout.radius() - 7})
                  .kind,
              StageHandle::Kind::canvas);
}

TEST_F(StageSceneTest, SeatTapAndDoubleClick) {
    scene.show();
    model.setZoom(2.2);
    const QPoint seat(240, 296);
    QTest::mouseClick(&scene, Qt::LeftButton, {}, seat);
    EXPECT_EQ(scene.inputs().selection, seatSelection);
    QTest::mouseClick(&scene, Qt::LeftButton, {}, seat);
    EXPECT_FALSE(scene.inputs().selection.has_value());
    QTest::mouseDClick(&scene, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(model.zoom(), 1.0);

    // A tap may wander as one on a speaker may: under 4 points along its path.
    const auto tap = [&](std::vector<QPoint> path) {
        QTest::mousePress(&scene, Qt::LeftButton, {}, path.front());
        for (const QPoint& at : path) QTest::mouseMove(&scene, at);
        QTest::mouseRelease(&scene, Qt::LeftButton, {}, path.back());
    };
    tap({seat, seat + QPoint(1, 1), seat + QPoint(2, 1)});
    EXPECT_EQ(scene.inputs().selection, seatSelection);
    tap({seat, seat + QPoint(3, 2)});
    EXPECT_EQ(scene.inputs().selection, seatSelection);  // moved 5: a drag, not a tap
    tap({seat, seat + QPoint(0, 1)});
    EXPECT_FALSE(scene.inputs().selection.has_value());

    // A double click on the seat: the click before it selects, the double click only zooms.
    model.setZoom(2.2);
    QTest::mouseClick(&scene, Qt::LeftButton, {}, seat);
    QTest::mouseDClick(&scene, Qt::LeftButton, {}, seat);
    QTest::mouseRelease(&scene, Qt::LeftButton, {}, seat);
    EXPECT_EQ(scene.inputs().selection, seatSelection);
    EXPECT_EQ(model.zoom(), 1.0);
}

TEST_F(StageSceneTest, ASpeakerIsReadAsItsNameAndPlace) {
    set({{4, 0}, {5, -90}});
    QAccessibleInterface* ahead = element(StageHandle::Kind::speaker, 4);
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(ahead->text(QAccessible::Name), "Speaker 4, straight ahead, 2 m away, at ear height");
    EXPECT_EQ(element(StageHandle::Kind::speaker, 5)->text(QAccessible::Name),
              "Speaker 5, to your left, 2 m away, at ear height");
}

// The most any channel of two pictures differs by.
int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            most = std::max({most, std::abs(qRed(p[col]) - qRed(q[col])),
                             std::abs(qGreen(p[col]) - qGreen(q[col])),
                             std::abs(qBlue(p[col]) - qBlue(q[col]))});
        }
    }
    return most;
}

// The floor under the speakers is kept as pictures: a speaker moving lays it again without
// painting it, while anything the floor shows (the stage's width, the walls, a lit ring, the
// camera) paints it anew; either way the scene looks as the painter draws it in one go.
TEST_F(StageSceneTest, KeepsTheFloorUntilSomethingOnItChanges) {
    scene.show();
    QApplication::processEvents();
    const auto drawnInOneGo = [&] {
        QImage image(scene.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        scene.painter().draw(p, QSizeF(scene.size()));
        return image;
    };
    const auto shown = [&] { return scene.grab().toImage(); };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool floorAgain;
    };
    const std::vector<Step> steps = {
        {"a speaker placed",
         [&] {
             set({{1, 20}});
         },
         false},
        {"the speaker moved",
         [&] {
             set({{1, 70}});
         },
         false},
        {"the stage widened",
         [&] {
             set({{1, 70}}, 45);
         },
         true},
        {"the walls moved",
         [&] {
             StageInputs in = scene.inputs();
             in.box.x0 -= 1.5;
             scene.setInputs(in);
         },
         true},
        {"a ring lit",
         [&] {
             model.setSnap({std::nullopt, 2});
         },
         true},
        {"the ring went out", [&] { model.setSnap({}); }, true},
        {"the camera tipped",
         [&] {
             set({{1, 70}}, 45, 1);
         },
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = scene.floorsPainted();
        step.change();
        const QImage now = shown();
        EXPECT_EQ(scene.floorsPainted() > before, step.floorAgain);
        // Laying a clear picture of the lines over the floor rounds by a level or two.
        EXPECT_LE(largestDifference(now, drawnInOneGo()), 4);
    }
}

TEST_F(StageSceneTest, RepaintsEveryFrameOnlyWhileFlying) {
    FrameClock& clock = FrameClock::shared();
    clock.setManual(true);
    scene.show();
    QApplication::processEvents();
    const auto framesAfter = [&](int ticks) {
        const int before = scene.framesPainted();
        for (int i = 0; i < ticks; ++i) {
            clock.advance(1.0 / 60);
            QApplication::processEvents();
        }
        return scene.framesPainted() - before;
    };
    EXPECT_EQ(framesAfter(10), 0);
    model.setFlying(true);
    QApplication::processEvents();
    EXPECT_GE(framesAfter(10), 10);
    model.setFlying(false);
    QApplication::processEvents();
    EXPECT_EQ(framesAfter(10), 0);
    clock.setManual(false);
}

}  // namespace
}  // namespace ondrel
