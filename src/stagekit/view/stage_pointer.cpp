#include "stagekit/view/stage_pointer.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/dispatch/dispatch.h"

namespace ondrel {
namespace {

constexpr double pi = std::numbers::pi;

double degrees(double radians) {
    return radians * 180 / pi;
}

}  // namespace

void StagePointer::changed(const StageHandle& target, QPointF start, QPointF location) {
    if (!model()) return;
    switch (target.kind) {
        case StageHandle::Kind::speaker: {
            // Copied: the host may hand the scene new inputs while this step runs.
            const std::vector<StagePainter::Placed> placed = scene_->inputs().placed;
            for (const StagePainter::Placed& p : placed)
                if (p.speaker.id == target.id) {
                    speakerMoved(p.speaker, p.at, start, location);
                    return;
                }
            return;
        }
        case StageHandle::Kind::leftEdge:
        case StageHandle::Kind::rightEdge:
            widthChanged(location);
            return;
        case StageHandle::Kind::face: {
            const auto drag = model()->drag();
            if (!drag || drag->kind != StageModel::Drag::Kind::face) faceBegin(start);
            faceMove(location);
            return;
        }
        case StageHandle::Kind::canvas:
            backgroundChanged(start, location);
            return;
        case StageHandle::Kind::seat:
            return;
    }
}

void StagePointer::ended(const StageHandle& target, QPointF, QPointF) {
    if (!model()) return;
    switch (target.kind) {
        case StageHandle::Kind::speaker:
            speakerEnded(true);
            return;
        case StageHandle::Kind::leftEdge:
        case StageHandle::Kind::rightEdge:
            widthEnded();
            return;
        case StageHandle::Kind::face:
            faceEnd();
            return;
        case StageHandle::Kind::canvas:
            backgroundEnded(true);
            return;
        case StageHandle::Kind::seat:
            return;
    }
}

void StagePointer::lost(const StageHandle& target) {
    if (!model()) return;
    switch (target.kind) {
        case StageHandle::Kind::speaker:
            speakerEnded(false);
            return;
        case StageHandle::Kind::leftEdge:
        case StageHandle::Kind::rightEdge:
            widthEnded();
            return;
        case StageHandle::Kind::face:
            faceEnd();
            return;
        case StageHandle::Kind::canvas:
            backgroundEnded(false);
            return;
        case StageHandle::Kind::seat:
            return;
    }
}

void StagePointer::endAll() {
    StageModel* m = model();
    if (!m) return;
    scene_->cancelDrag();
    // Whatever the scene no longer knew of: a record left behind, a held width or facing.
    if (m->scratch().speaker) speakerEnded(false);
    if (m->scratch().background) backgroundEnded(false);
    if (m->widthOverride()) widthEnded();
    if (m->faceOverride()) faceEnd();
    if (m->scratch().zoom0) pinched(1, true);
}

void StagePointer::select(std::optional<int> id) {
    const StageInputs& in = scene_->inputs();
    if (in.select) in.select(id);
}

// ---- the seat's facing ---------------------------------------------------------------------

void StagePointer::faceBegin(QPointF p) {
    StageModel* m = model();
    const StageCamera cam = camera();
    m->scratch().angle0 = StageGeometry::canvasAngle({p.x(), p.y()}, cam);
    m->scratch().face0 = scene_->inputs().seat.face;
    m->setViewFace(m->viewFace().value_or(scene_->inputs().seat.face));
    m->setDrag(StageModel::Drag{StageModel::Drag::Kind::face, 0});
}

void StagePointer::faceMove(QPointF p) {
    StageModel* m = model();
    const StageInputs in = scene_->inputs();
    const double angle = StageGeometry::canvasAngle({p.x(), p.y()}, camera());
    const double delta = StageGeometry::wrapped(angle - m->scratch().angle0);
    const double d = degrees(StageGeometry::wrapped(m->scratch().face0 + delta));
    const double tick = 15 * std::round(d / 15);
    const double face = (std::fabs(d - tick) < 1.8 ? tick : std::round(d)) * pi / 180;
    if (m->faceOverride() == face) return;
    m->setFaceOverride(face);
    if (in.actions) in.actions->setSeat({in.seat.x, in.seat.y, in.seat.z, face});
}

void StagePointer::faceEnd() {
    StageModel* m = model();
    const double target = m->faceOverride().value_or(scene_->inputs().seat.face);
    m->setDrag(std::nullopt);
    m->setFaceOverride(std::nullopt);
    const double from = m->viewFace().value_or(target);
    // The view turns the shorter way to the new facing, then hands its face back to the seat.
    m->setViewFace(from + StageGeometry::wrapped(target - from));
    QPointer<StageModel> held = m;
    mainQueue().asyncAfter(faceReleaseSeconds, [held] {
        if (!held) return;
        const auto drag = held->drag();
        if (!drag || drag->kind != StageModel::Drag::Kind::face) held->setViewFace(std::nullopt);
    });
}

void StagePointer::turn(double by) {
    const StageInputs in = scene_->inputs();
    if (!in.actions) return;
    // Whole degrees: the step arrives in radians and is taken back to its degrees first.
    const double step = std::round(degrees(by) * 1e6) / 1e6;
    double d = std::round(step + degrees(in.seat.face));
    if (!std::isfinite(d)) return;
    d = std::fmod(d, 360.0);
    while (d > 180) d -= 360;
    while (d < -180) d += 360;
    in.actions->setSeat({in.seat.x, in.seat.y, in.seat.z, d * pi / 180});
}

// ---- the stage's width ---------------------------------------------------------------------

void StagePointer::widthChanged(QPointF location) {
    StageModel* m = model();
    const StageInputs in = scene_->inputs();
    m->setDrag(StageModel::Drag{StageModel::Drag::Kind::width, 0});
    const StageInverse inv =
        StageGeometry::unproject({location.x(), location.y()}, 0, in.seat, camera());
    if (!std::isfinite(inv.bearing)) return;
    double w = std::min(std::fabs(degrees(inv.bearing)), 60.0);
    if (w < 15) w = 15;
    w = std::fabs(w - 30) < 1.8 ? 30 : std::round(w);
    if (m->widthOverride() == w) return;
    m->setWidthOverride(w);
    if (in.actions) in.actions->setStage(w, in.room.focus);
}

void StagePointer::widthEnded() {
    model()->setDrag(std::nullopt);
    model()->setWidthOverride(std::nullopt);
}

// ---- the background: the puck, the dial's ring or the view's tilt ----------------------------

void StagePointer::backgroundBegin(QPointF p) {
    StageModel* m = model();
    StageModel::Scratch& s = m->scratch();
    s.moved = 0;
    s.last = {p.x(), p.y()};
    if (m->flying()) {
        s.background = StageModel::Scratch::Background::puck;
        m->setDrag(StageModel::Drag{StageModel::Drag::Kind::puck, 0});
        m->stopOrbit();
        return;
    }
    const StageCamera cam = camera();
    if (cam.tilt < 0.35) {
        const StageLayout& layout = scene_->inputs().layout;
        const double d = std::hypot(p.x() - cam.centre.x, p.y() - cam.centre.y);
        if (d > layout.radius() - 16 && d < layout.labels() + 12) {
            s.background = StageModel::Scratch::Background::face;
            faceBegin(p);
            return;
        }
    }
    s.background = StageModel::Scratch::Background::tilt;
}

void StagePointer::backgroundChanged(QPointF start, QPointF location) {
    StageModel* m = model();
    if (!m->scratch().background) backgroundBegin(start);
    switch (*m->scratch().background) {
        case StageModel::Scratch::Background::puck: {
            const StageInputs in = scene_->inputs();
            const StageInverse inv =
                StageGeometry::unproject({location.x(), location.y()}, 0, in.seat, camera());
            if (!std::isfinite(inv.bearing) || !std::isfinite(inv.flat) || !in.actions) return;
            m->setPuck(inv.bearing, std::min(inv.flat, 14.0), in.seat, *in.actions);
            return;
        }
        case StageModel::Scratch::Background::face:
            faceMove(location);
            return;
        case StageModel::Scratch::Background::tilt: {
            StageModel::Scratch& s = m->scratch();
            if (s.zoom0) return;
            const double dx = location.x() - s.last.x, dy = location.y() - s.last.y;
            s.last = {location.x(), location.y()};
            s.moved += std::fabs(dx) + std::fabs(dy);
            if (s.moved < 5) return;
            m->setDrag(StageModel::Drag{StageModel::Drag::Kind::tilt, 0});
            const double before = m->tilt();
            const double tilt = std::clamp(before - dy / 220, 0.0, 1.0);
            if (before > 0.3) m->setYaw(m->yaw() + dx * 0.007);
            m->setTilt(tilt);
            return;
        }
    }
}

void StagePointer::backgroundEnded(bool tap) {
    StageModel* m = model();
    const auto mode = m->scratch().background;
    m->scratch().background.reset();
    if (!mode) return;
    switch (*mode) {
        case StageModel::Scratch::Background::puck:
            m->setDrag(std::nullopt);
            return;
        case StageModel::Scratch::Background::face:
            faceEnd();
            return;
        case StageModel::Scratch::Background::tilt:
            m->setDrag(std::nullopt);
            if (m->scratch().moved >= 5) {
                // The view settles on the dome, or on the plan facing straight.
                const bool dome = m->tilt() > 0.45;
                m->setTilt(dome ? 1 : 0);
                if (!dome) m->setYaw(0);
            } else if (tap) {
                select(std::nullopt);
            }
            return;
    }
}

// ---- pinch ----------------------------------------------------------------------------------

void StagePointer::pinched(double scale, bool ended) {
    StageModel* m = model();
    if (!m) return;
    if (ended) {
        m->scratch().zoom0.reset();
        m->setPinching(false);
        return;
    }
    if (!std::isfinite(scale)) return;
    const double zoom0 = m->scratch().zoom0.value_or(m->zoom());
    m->scratch().zoom0 = zoom0;
    m->setPinching(true);
    // At least, then at most.
    const double zoom = std::min(std::max(zoom0 * scale, 0.3), 2.6);
    if (zoom != m->zoom()) m->setZoom(zoom);
}

}  // namespace ondrel
