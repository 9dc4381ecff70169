#pragma once
// A stage view of the room window's size on the default room, a host that records what the
// stage asks of it and (when live) stores moves as the room model would, and pointer helpers
// that send fractional mouse events with intermediate moves at points the tests work out.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cmath>
#include <numbers>

#include "platform/dispatch/test_loop.h"
#include "stagekit/view/stage_view.h"

namespace ondrel::testing_stage {

constexpr double pi = std::numbers::pi;

struct Host : StageActions {
    std::vector<std::pair<int, Point3>> moves;
    std::vector<std::pair<int, std::optional<std::string>>> zones;
    std::vector<Seat> seats;
    std::vector<double> widths;
    std::vector<std::optional<Point3>> flights;
    std::vector<std::string> calls;  // in order
    StageView* view = nullptr;       // when set, moves and zones reach the view's speakers
    RoomState* room = nullptr;       // when set, seats and widths reach this room

    void move(int id, const Point3& at) override {
        moves.push_back({id, at});
        calls.push_back("move");
        if (!view) return;
        auto speakers = view->speakers();
        for (StageSpeaker& s : speakers)
            if (s.id == id) s.place.at = at;
        view->setSpeakers(speakers);
    }
    void setStereo(int, bool) override {}
    void setZone(int id, const std::optional<std::string>& zone) override {
        zones.push_back({id, zone});
        calls.push_back("zone");
        if (!view) return;
        auto speakers = view->speakers();
        for (StageSpeaker& s : speakers)
            if (s.id == id) s.place.zone = zone;
        view->setSpeakers(speakers);
    }
    void setSeat(const Seat& seat) override {
        seats.push_back(seat);
        if (room && view) {
            room->seat = seat;
            view->setRoom(*room);
        }
    }
    void setStage(double widthDeg, double) override {
        widths.push_back(widthDeg);
        if (room && view) {
            room->stageWidthDeg = widthDeg;
            view->setRoom(*room);
        }
    }
    void fly(const std::optional<Point3>& at) override { flights.push_back(at); }
};

class StageViewTest : public ::testing::Test {
  protected:
    TestLoop loop;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    StageModel model;
    RoomState room = [] {
        RoomState r = RoomState::initial();
        r.enabled = true;
        return r;
    }();
    StageView view{host, &model};

    void SetUp() override {
        view.resize(480, 588);
        view.setClear(34, 30);
        view.setRoom(room);
        view.show();
        host->view = &view;
        host->room = &room;
    }

    static StageSpeaker speaker(int id, std::optional<Point3> at,
                                std::optional<std::string> zone = std::nullopt) {
        StageSpeaker s;
        s.id = id;
        s.name = s.shortName = "Speaker " + std::to_string(id);
        s.kind = "speaker";
        s.hue = id;
        s.place.at = at;
        s.place.zone = zone;
        return s;
    }
    // A point at a bearing (degrees) and flat distance from the seat, `up` above the ears.
    Point3 around(double degrees, double flat, double up = 0) const {
        return StageGeometry::fromBearing(degrees * pi / 180, flat, up, room.seat);
    }
    QPointF onCanvas(const Point3& p) const {
        const StageProjection pr = StageGeometry::project(p, room.seat, view.scene()->camera());
        return {pr.at.x, pr.at.y};
    }
    QPointF atBearing(double degrees, double flat, double up = 0) const {
        const StageProjection pr = StageGeometry::projectBearing(degrees * pi / 180, flat, up,
                                                                 room.seat, view.scene()->camera());
        return {pr.at.x, pr.at.y};
    }
    QPointF seatPoint() const {
        const StageCamera c = view.scene()->camera();
        return {c.centre.x, c.centre.y};
    }

    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = {}) {
        QWidget* scene = view.scene();
        QMouseEvent event(type, at, scene->mapToGlobal(at), Qt::LeftButton, buttons, mods);
        QApplication::sendEvent(scene, &event);
    }
    void press(QPointF at, Qt::KeyboardModifiers mods = {}) {
        last_ = at;
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, mods);
    }
    // To `to` in `steps` equal moves.
    void drag(QPointF to, int steps = 5, Qt::KeyboardModifiers mods = {}) {
        const QPointF from = last_;
        for (int i = 1; i <= steps; ++i)
            send(QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::LeftButton, mods);
        last_ = to;
    }
    void release() { send(QEvent::MouseButtonRelease, last_, Qt::NoButton); }
    void click(QPointF at) {
        press(at);
        release();
    }

    QPointF last_;
};

}  // namespace ondrel::testing_stage
