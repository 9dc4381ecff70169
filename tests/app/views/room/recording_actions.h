#pragma once
// A stage host that writes down every request, in order, as short lines ("move 2 1.9 0.0
// 1.2", "zone 2 -", "seat 0.0 2.5 1.2 0"), for the cards' and the keys' tests.

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "stagekit/model/stage_actions.h"

namespace ondrel::testkit {

class RecordingActions : public StageActions {
  public:
    void move(int id, const Point3& at) override {
        calls.push_back(QString::asprintf("move %d %.2f %.2f %.2f", id, at.x, at.y, at.z));
        moves.push_back(at);
    }
    void setStereo(int id, bool stereo) override {
        calls.push_back(QString::asprintf("stereo %d %d", id, stereo ? 1 : 0));
    }
    void setZone(int id, const std::optional<std::string>& zone) override {
        calls.push_back(QString::asprintf("zone %d ", id) +
                        (zone ? QString::fromStdString(*zone) : QStringLiteral("-")));
    }
    void setSeat(const Seat& seat) override {
        calls.push_back(QString::asprintf("seat %.2f %.2f %.2f", seat.x, seat.y, seat.z));
        seats.push_back(seat);
    }
    void setStage(double widthDeg, double focus) override {
        calls.push_back(QString::asprintf("stage %.1f %.2f", widthDeg, focus));
        focuses.push_back(focus);
    }
    void fly(const std::optional<Point3>& at) override {
        calls.push_back(at ? QString::asprintf("fly %.2f %.2f", at->x, at->y) : "fly -");
    }
    void startRange() override { calls.push_back("range"); }
    void aim(int id) override { calls.push_back(QString::asprintf("aim %d", id)); }
    bool canAim() const override { return aims; }
    bool canRange() const override { return ranges; }

    std::vector<QString> calls;
    std::vector<Point3> moves;
    std::vector<Seat> seats;
    std::vector<double> focuses;
    bool aims = false;
    bool ranges = false;
};

// Every descendant of `root` of a widget class without its own meta-object, in tree order
// (findChildren would match any widget for those).
template <typename T>
QList<T*> descendants(QObject* root) {
    QList<T*> found;
    for (QObject* child : root->children()) {
        if (auto* t = dynamic_cast<T*>(child)) found << t;
        found << descendants<T>(child);
    }
    return found;
}

}  // namespace ondrel::testkit
