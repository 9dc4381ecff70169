#include "stagekit/paint/stage_painter.h"

#include <cmath>

namespace ondrel {

double StagePainter::floorLine() const {
    const double u = layout.unit();
    return layout.top + layout.available() / 2 + 158 * u + 40 * u * camera.tilt;
}

bool StagePainter::scaleUsable() const {
    return std::isfinite(camera.scale) && camera.scale > 0;
}

QPointF StagePainter::project(const Point3& at) const {
    const StageProjection pr = StageGeometry::project(at, seat, camera);
    return {pr.at.x, pr.at.y};
}

QPointF StagePainter::seatLevel(double bearing, double flat) const {
    const StageProjection pr = StageGeometry::projectBearing(bearing, flat, 0, seat, camera);
    return {pr.at.x, pr.at.y};
}

QPointF StagePainter::offset(double a, double b, double up) const {
    // In the camera frame: a bearing relative to the camera's facing.
    const double flat = std::hypot(a, b);
    const double theta = std::atan2(a, b);
    const StageProjection pr =
        StageGeometry::projectBearing(theta + camera.face - seat.face, flat, up, seat, camera);
    return {pr.at.x, pr.at.y};
}

QRectF StagePainter::aroundSeat(double metres) const {
    const double t = 1.01 * camera.tilt;
    const double rx = std::max(camera.scale * metres, 0.0);
    const double ry = std::max(camera.scale * metres * std::cos(t), 0.0);
    return {camera.centre.x - rx, camera.centre.y - ry, 2 * rx, 2 * ry};
}

void StagePainter::draw(QPainter& p, QSizeF size, LayerDone done, void* context) const {
    const auto mark = [&](const char* layer) {
        if (done) done(context, layer);
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    backdrop(p, size);
    seatGlow(p);
    mark("backdrop and glow");
    walls(p);
    mark("walls");
    const std::vector<RingLabel> labels = rings(p);
    spokes(p);
    mark("rings and spokes");
    if (camera.tilt > 0.02) dome(p);
    mark("dome grid");
    ringLabels(p, labels);
    measuredRings(p);
    mark("ring labels and measured rings");
    stage(p, widthDeg * M_PI / 180);
    mark("stereo stage");
    const std::vector<Caret> carets = picked(p);
    const std::vector<Item> items = placeItems(size);
    bezel(p, carets, items);
    faceMark(p);
    mark("selection and dial");
    if (flying) threads(p, items);
    for (const Item& item : items) speaker(p, item);
    mark("threads and speakers");
    you(p);
    if (flying) testSound(p);
    mark("listener and test sound");
    p.restore();
}

}  // namespace ondrel
