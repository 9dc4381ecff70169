#include <QDir>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include "stage_view_fixture.h"

namespace ondrel::testing_stage {
namespace {

void screenshot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/room");
    QDir().mkpath(folder);
    ASSERT_TRUE(widget.grab().save(folder + "/" + name + ".png"));
}

void wheel(StageView& view, QPointF at, QPoint angle, QPoint pixels = {}) {
    QWidget* target = view.childAt(at.toPoint());
    if (!target) target = &view;
    const QPointF local = target->mapFrom(&view, at);
    QWheelEvent event(local, target->mapToGlobal(local), pixels, angle, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

TEST_F(StageViewTest, PlacesSpeakersOnTheStageOrTheShelf) {
    StageSpeaker noPoint = speaker(3, std::nullopt);
    view.setSpeakers({speaker(0, around(0, 2)), speaker(1, around(30, 2), "Kitchen"),
                      speaker(2, std::nullopt, ""), noPoint});
    ASSERT_EQ(view.inputs().placed.size(), 1u);
    EXPECT_EQ(view.inputs().placed[0].speaker.id, 0);
    ASSERT_EQ(view.shelf()->speakers().size(), 2u);  // an empty zone is a zone
    EXPECT_EQ(view.shelf()->speakers()[1].id, 2);

    // An override wins over the stored point and places a speaker that has none, never one
    // in another room.
    model.setOverrides({{3, around(-30, 3)}, {1, around(0, 1)}, {0, around(90, 2)}});
    ASSERT_EQ(view.inputs().placed.size(), 2u);
    EXPECT_NEAR(view.inputs().placed[0].at.x, around(90, 2).x, 1e-9);
    EXPECT_EQ(view.inputs().placed[1].speaker.id, 3);
}

TEST_F(StageViewTest, ScaleFitsTheFarthestSpeakerAndHoldsWhileFrozen) {
    // The window's stage: seat at (240, 296), R = 201.85, so 46 units a metre win at 2.4 m.
    EXPECT_NEAR(view.scale(), 46 * (480 * 164.0 / 390) / 164, 1e-9);
    EXPECT_NEAR(seatPoint().x(), 240, 1e-9);
    EXPECT_NEAR(seatPoint().y(), 296, 1e-9);
    view.setSpeakers({speaker(0, around(40, 5, 0.8))});
    EXPECT_NEAR(view.scale(), (480 * 164.0 / 390 - 30) / 5, 1e-9);
    model.setZoom(2);
    EXPECT_NEAR(view.scale(), 2 * (480 * 164.0 / 390 - 30) / 5, 1e-9);
    model.setFrozenScale(40);
    model.setZoom(1);
    EXPECT_EQ(view.scale(), 40);
    EXPECT_EQ(view.scene()->camera().scale, 40);

    // A view too short for the dial still gets a radius of 60.
    view.resize(480, 100);
    model.setFrozenScale(std::nullopt);
    EXPECT_NEAR(view.scale(), (60 - 30) / 5.0, 1e-9);
}

TEST_F(StageViewTest, BoxHoldsTheSeatAndEverySpeaker) {
    view.setSpeakers({speaker(0, Point3{7.5, -1.0, 1.0})});
    const StageBox box = view.inputs().box;
    EXPECT_LE(box.x0, 0);
    EXPECT_NEAR(box.y0, -1.3, 1e-9);
    EXPECT_GE(box.x1, 7.8 - 1e-9);
    EXPECT_GE(box.y1, room.seat.y + 0.3);
}

TEST_F(StageViewTest, WheelZoomsOverTheStageAndTheShelf) {
    struct Row {
        double from;
        QPoint angle;
        QPoint pixels;
        double to;
    } rows[] = {
        {1.0, {0, -360}, {}, std::exp(-0.045)},      // three lines out
        {1.0, {0, 120}, {}, std::exp(0.015)},        // one line in
        {1.0, {0, -120}, {0, 100}, std::exp(0.15)},  // precise pixels win
        {2.6, {0, 360}, {}, 2.6},                    // held at the top
        {0.31, {0, -3600}, {}, 0.3},                 // and at the bottom
    };
    const QPointF overShelf = view.shelf()->trayFrame().center();
    for (const QPointF at : {QPointF(120.5, 400.25), overShelf}) {
        for (const Row& r : rows) {
            model.setZoom(r.from);
            wheel(view, at, r.angle, r.pixels);
            EXPECT_NEAR(model.zoom(), r.to, 1e-12) << r.from << " at " << at.x();
        }
    }
    EXPECT_NEAR(std::exp(-0.045), 0.956, 5e-4);

    // The event is used up over the stage, at a limit too.
    model.setZoom(2.6);
    QWheelEvent event(QPointF(100, 100), view.mapToGlobal(QPointF(100, 100)), {}, {0, 120},
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    event.ignore();
    QApplication::sendEvent(view.scene(), &event);
    EXPECT_TRUE(event.isAccepted());
}

TEST_F(StageViewTest, PinchMultipliesItsStepsWithinTheZoomRange) {
    const auto pinch = [&](std::vector<double> steps) {
        const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
        const QPointF at(200, 200);
        const auto gesture = [&](Qt::NativeGestureType type, double value) {
            QNativeGestureEvent e(type, device, 2, at, at, view.scene()->mapToGlobal(at), value,
                                  QPointF(), 0);
            QApplication::sendEvent(view.scene(), &e);
        };
        gesture(Qt::BeginNativeGesture, 0);
        for (double s : steps) gesture(Qt::ZoomNativeGesture, s);
    };
    const auto endPinch = [&] {
        QNativeGestureEvent e(Qt::EndNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              QPointF(), QPointF(), QPointF(), 0, QPointF(), 0);
        QApplication::sendEvent(view.scene(), &e);
    };
    model.setZoom(1.0);
    pinch({0.5, 0.2});  // 1.5 × 1.2
    EXPECT_NEAR(model.zoom(), 1.8, 1e-12);
    EXPECT_TRUE(model.pinching());
    endPinch();
    EXPECT_FALSE(model.pinching());
    EXPECT_FALSE(model.scratch().zoom0.has_value());

    model.setZoom(2.0);
    pinch({1.0});
    EXPECT_EQ(model.zoom(), 2.6);
    endPinch();
    model.setZoom(2.0);
    pinch({-0.9});
    EXPECT_EQ(model.zoom(), 0.3);
    endPinch();
}

TEST_F(StageViewTest, GrowthFlashesOnlyWhenTheRoomGrowsByMoreThanACentimetre) {
    loop.advance(1);
    EXPECT_FALSE(model.grew());  // none on the first room
    room.width += 0.008;
    view.setRoom(room);
    EXPECT_FALSE(model.grew());
    room.depth += 0.2;
    view.setRoom(room);
    EXPECT_TRUE(model.grew());
    loop.advance(1);
    EXPECT_FALSE(model.grew());
    room.height -= 0.5;
    view.setRoom(room);
    EXPECT_FALSE(model.grew());
}

TEST_F(StageViewTest, ALostGrabEndsTheDragWithoutATapAndZoomStillWorks) {
    view.setSpeakers({speaker(0, around(0, 2))});
    const QPointF at = onCanvas(around(0, 2));
    press(at);
    drag(at + QPointF(30.5, 10.25));
    ASSERT_TRUE(model.frozenScale().has_value());
    ASSERT_EQ(view.selection(), 0);
    const std::size_t moves = host->moves.size();
    QEvent ungrab(QEvent::UngrabMouse);
    QApplication::sendEvent(view.scene(), &ungrab);
    EXPECT_FALSE(model.frozenScale().has_value());
    EXPECT_FALSE(model.drag().has_value());
    EXPECT_TRUE(model.overrides().empty());
    EXPECT_EQ(view.selection(), 0);  // no tap toggled it
    // Later moves and the release do nothing.
    drag(at + QPointF(60, 60));
    release();
    EXPECT_EQ(host->moves.size(), moves);

    const double before = view.scale();
    wheel(view, QPointF(100.5, 450.5), {0, -360});
    EXPECT_NEAR(view.scale(), before * std::exp(-0.045), 1e-9);

    // Focus leaving mid-drag ends a tilt the same way.
    press(QPointF(30, 560));
    drag(QPointF(30, 500));
    ASSERT_TRUE(model.drag().has_value());
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(view.scene(), &out);
    EXPECT_FALSE(model.drag().has_value());
    EXPECT_TRUE(model.tilt() == 0 || model.tilt() == 1);
}

TEST_F(StageViewTest, ARowRemovedMidDragEndsItAndTheSelectionFollowsItsRow) {
    StageSpeaker a = speaker(0, around(-30, 2));
    StageSpeaker b = speaker(1, around(30, 2));
    view.setSpeakers({a, b});
    const QPointF at = onCanvas(*b.place.at);
    press(at);
    drag(at + QPointF(20.5, 0.5));
    ASSERT_EQ(view.selection(), 1);
    ASSERT_FALSE(model.overrides().empty());
    std::optional<int> told;
    QObject::connect(&view, &StageView::selectionChanged, [&](std::optional<int> s) { told = s; });

    // Row 0 goes: the speaker that was slot 1 is slot 0 now.
    host->moves.clear();
    StageSpeaker moved = b;
    moved.id = 0;
    view.setSpeakers({moved});
    EXPECT_TRUE(model.overrides().empty());
    EXPECT_FALSE(model.drag().has_value());
    EXPECT_FALSE(model.frozenScale().has_value());
    EXPECT_EQ(view.selection(), 0);
    EXPECT_EQ(told, 0);
    drag(at + QPointF(60, 40));
    release();
    EXPECT_TRUE(host->moves.empty());  // nothing lands on the row that took the slot
    EXPECT_EQ(view.selection(), 0);

    // A fresh mark clears too; with the host's own keys a renamed row is still the same row.
    StageSpeaker keyed = moved;
    keyed.key = "row-b";
    view.setSpeakers({keyed});
    model.setFresh(0);
    keyed.name = "Renamed";
    view.setSpeakers({keyed});
    EXPECT_EQ(model.fresh(), 0);
    StageSpeaker other = speaker(0, around(0, 2));
    other.key = "row-c";
    view.setSpeakers({other});
    EXPECT_FALSE(model.fresh().has_value());
    EXPECT_FALSE(view.selection().has_value());
}

TEST_F(StageViewTest, Screenshots) {
    StageSpeaker den = speaker(0, around(-30, 2.2));
    den.name = "Den";
    StageSpeaker tv = speaker(1, around(30, 2.4, 0.4));
    tv.kind = "tv";
    StageSpeaker kitchen = speaker(2, around(120, 3), "Kitchen");
    view.setSpeakers({den, tv, kitchen, speaker(3, std::nullopt, "Another room")});
    view.setSelection(1);
    screenshot(view, "stage_view_plan");

    const QPointF at = onCanvas(*den.place.at);
    const QPointF shelf = view.shelf()->trayFrame().center();
    press(at);
    drag(shelf, 8);
    ASSERT_TRUE(model.shelfHot());
    screenshot(view, "stage_view_shelf_hot");
    release();
    EXPECT_EQ(model.fresh(), 0);
    screenshot(view, "stage_view_shelf_fresh");

    model.setTilt(1);
    model.setYaw(-0.3);
    screenshot(view, "stage_view_dome");
}

}  // namespace
}  // namespace ondrel::testing_stage
