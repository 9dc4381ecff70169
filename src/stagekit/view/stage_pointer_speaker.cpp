// Moving a speaker: a press and at least 4 points of movement start the drag; every step maps
// the pointer back into the room through the camera as drawn, snaps it and hands it to the host.
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/dispatch/dispatch.h"
#include "remotekit/stage/sound_stage.h"
#include "stagekit/view/stage_pointer.h"

namespace ondrel {
namespace {

constexpr double pi = std::numbers::pi;

// To the nearest multiple of `step`, halves away from zero.
double nearest(double value, double step) {
    return std::round(value / step) * step;
}

// A bearing in radians snapped to 15° within 1.6°, else to the whole degree; the tick when it
// snapped.
std::pair<double, std::optional<double>> snappedBearing(double radians) {
    const double b = radians * 180 / pi;
    const double tick = 15 * std::round(b / 15);
    if (std::fabs(b - tick) < 1.6) return {tick * pi / 180, tick};
    return {std::round(b) * pi / 180, std::nullopt};
}

// `up` held within ±bound, taken as two steps (at least, then at most) so that a bound that
// reaches 0 never crosses.
double heldWithin(double up, double lowest, double highest) {
    up = std::max(up, lowest);
    return std::min(up, highest);
}

}  // namespace

void StagePointer::put(int id, Point3 at) {
    StageModel* m = model();
    at.z = std::max(at.z, 0.05);
    std::map<int, Point3> overrides = m->overrides();
    overrides[id] = at;
    m->setOverrides(std::move(overrides));
    // Read after the model's signals: the host is reached last, with what the stage shows.
    const std::shared_ptr<StageActions> actions = scene_->inputs().actions;
    if (actions) actions->move(id, at);
}

void StagePointer::speakerMoved(const StageSpeaker& speaker, const Point3& drawn, QPointF start,
                                QPointF location) {
    StageModel* m = model();
    const StageInputs in = scene_->inputs();
    const StageCamera cam = camera();
    std::optional<StageModel::SpeakerDrag>& record = m->scratch().speaker;
    if (!record || record->id != speaker.id) {
        const StageProjection at = StageGeometry::project(drawn, in.seat, cam);
        const SoundStage::Polar polar = SoundStage::polar(drawn, in.seat);
        StageModel::SpeakerDrag r;
        r.id = speaker.id;
        r.offset = {at.at.x - start.x(), at.at.y - start.y()};
        r.back = drawn;
        r.bearing = polar.bearing;
        r.elevation = std::atan2(polar.up, polar.flat);
        r.last = {start.x(), start.y()};
        // Desktops often keep Alt-drag for moving windows, so Shift does the same.
        r.height = (scene_->pressModifiers() & (Qt::AltModifier | Qt::ShiftModifier)) != 0;
        r.z0 = drawn.z;
        record = r;
    }
    const StagePoint previous = record->last;
    record->moved += std::fabs(location.x() - previous.x) + std::fabs(location.y() - previous.y);
    record->last = {location.x(), location.y()};
    if (!record->started && record->moved < StageHandles::tapSlop) return;
    const int id = speaker.id;
    if (!record->started) {
        record->started = true;
        m->setFrozenScale(cam.scale);
        m->setDrag(StageModel::Drag{StageModel::Drag::Kind::speaker, id});
        select(id);
    }

    const StageModel::Rect& shelf = m->shelfFrame();
    const bool hot = shelf.width > 0 && shelf.height > 0 && location.x() >= shelf.x - 10 &&
                     location.x() <= shelf.x + shelf.width + 10 && location.y() >= shelf.y - 10 &&
                     location.y() <= shelf.y + shelf.height + 10;
    m->setShelfHot(hot);
    if (hot) return;

    const auto over = m->overrides().find(id);
    const Point3 current = over != m->overrides().end() ? over->second : drawn;
    const std::optional<double> measured = speaker.place.measuredDistance;

    // The record may be gone if the host ended the drag from within a step: read it again.
    if (!m->scratch().speaker || m->scratch().speaker->id != id) return;
    const StageModel::SpeakerDrag r = *m->scratch().speaker;
    if (r.height) {
        double z = r.z0 + (start.y() - location.y()) / std::max(cam.scale, 1.0);
        z = nearest(z, 0.05);
        z = std::min(std::max(z, 0.05), std::max(in.room.height, 0.5));
        if (z == current.z) return;
        if (!measured) {
            put(id, {current.x, current.y, z});
            return;
        }
        const double mDist = *measured;
        const double bound = std::max(mDist - 0.05, 0.0);
        const double bearing = SoundStage::polar(current, in.seat).bearing;
        const double up = heldWithin(z - in.seat.z, -bound, bound);
        const double flat = std::sqrt(std::max(mDist * mDist - up * up, 0.0001));
        put(id, StageGeometry::fromBearing(bearing, flat, up, in.seat));
        return;
    }
    if (cam.tilt < 0.35) {
        dragPlan(speaker, current, QPointF(location.x() + r.offset.x, location.y() + r.offset.y));
    } else {
        dragDome(current, location.x() - previous.x, location.y() - previous.y);
    }
}

void StagePointer::dragPlan(const StageSpeaker& speaker, const Point3& current, QPointF target) {
    StageModel* m = model();
    const StageInputs in = scene_->inputs();
    const double up = current.z - in.seat.z;
    const StageInverse inv =
        StageGeometry::unproject({target.x(), target.y()}, up, in.seat, camera());
    if (!std::isfinite(inv.bearing) || !std::isfinite(inv.distance)) return;
    const auto [bearing, tick] = snappedBearing(inv.bearing);
    std::optional<int> ring;
    double d;
    if (const auto measured = speaker.place.measuredDistance) {
        d = *measured;
    } else {
        const double r = std::round(inv.distance);
        if (r > 0 && std::fabs(inv.distance - r) < 0.07) {
            d = r;
            ring = static_cast<int>(r);
        } else {
            d = nearest(inv.distance, 0.05);
        }
        d = std::max({d, std::fabs(up) + 0.1, 0.3});
    }
    const double flat = std::sqrt(std::max(d * d - up * up, 0.0001));
    put(speaker.id, StageGeometry::fromBearing(bearing, flat, up, in.seat));
    m->setSnap({tick, ring});
}

void StagePointer::dragDome(const Point3& current, double dx, double dy) {
    StageModel* m = model();
    if (!m->scratch().speaker) return;
    const StageInputs in = scene_->inputs();
    const StageCamera cam = camera();
    const double distance = SoundStage::polar(current, in.seat).dist;
    StageModel::SpeakerDrag& r = *m->scratch().speaker;
    const auto screen = [&](double b, double e) {
        return StageGeometry::projectBearing(b, distance * std::cos(e), distance * std::sin(e),
                                             in.seat, cam)
            .at;
    };
    const StagePoint here = screen(r.bearing, r.elevation);
    const StagePoint alongB = screen(r.bearing + 0.01, r.elevation);
    const StagePoint alongE = screen(r.bearing, r.elevation + 0.01);
    const double xb = (alongB.x - here.x) / 0.01, yb = (alongB.y - here.y) / 0.01;
    const double xe = (alongE.x - here.x) / 0.01, ye = (alongE.y - here.y) / 0.01;
    const double det = xb * ye - xe * yb;
    if (!std::isfinite(det) || std::fabs(det) < 0.001) return;  // the view is edge-on
    const double db = (dx * ye - dy * xe) / det;
    const double de = (dy * xb - dx * yb) / det;
    r.bearing = StageGeometry::wrapped(r.bearing + db);
    r.elevation = std::clamp(r.elevation + de, -1.2, 1.45);
    const int id = r.id;
    const auto [bearing, tick] = snappedBearing(r.bearing);
    double up = nearest(distance * std::sin(r.elevation), 0.05);
    if (std::fabs(up) < 0.04) up = 0;
    // At least 0.05 m above the floor, then at most 5 cm short of the whole distance.
    up = heldWithin(up, 0.05 - in.seat.z, std::max(distance - 0.05, 0.0));
    const double flat = std::sqrt(std::max(distance * distance - up * up, 0.0001));
    put(id, StageGeometry::fromBearing(bearing, flat, up, in.seat));
    m->setSnap({tick, std::nullopt});
}

void StagePointer::speakerEnded(bool tap) {
    StageModel* m = model();
    if (!m || !m->scratch().speaker) return;
    const StageModel::SpeakerDrag r = *m->scratch().speaker;
    m->scratch().speaker.reset();
    if (!r.started) {
        if (tap) select(scene_->inputs().selection == r.id ? std::nullopt : std::optional(r.id));
        return;
    }
    const bool dropped = m->shelfHot() && tap;
    m->setDrag(std::nullopt);
    m->setSnap({});
    m->setShelfHot(false);
    std::map<int, Point3> overrides = m->overrides();
    overrides.erase(r.id);
    m->setOverrides(std::move(overrides));
    m->setFrozenScale(std::nullopt);
    if (!dropped) return;
    // Dropped on the shelf: back where the drag began, then out into another room.
    if (const std::shared_ptr<StageActions> actions = scene_->inputs().actions) {
        actions->move(r.id, r.back);
        actions->setZone(r.id, std::string("Another room"));
    }
    m->setFresh(r.id);
    QPointer<StageModel> held = m;
    const int id = r.id;
    mainQueue().asyncAfter(freshSeconds, [held, id] {
        if (held && held->fresh() == id) held->setFresh(std::nullopt);
    });
}

}  // namespace ondrel
