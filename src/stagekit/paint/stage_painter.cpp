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

void StagePainter::draw(QPainter& p, QSizeF size) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    backdrop(p, size);
    seatGlow(p);
    walls(p);
    const std::vector<RingLabel> labels = rings(p);
    spokes(p);
    if (camera.tilt > 0.02) dome(p);
    ringLabels(p, labels);
    measuredRings(p);
    stage(p, widthDeg * M_PI / 180);
    const std::vector<Caret> carets = picked(p);
    const std::vector<Item> items = placeItems(size);
    bezel(p, carets, items);
    faceMark(p);
    if (flying) threads(p, items);
    for (const Item& item : items) speaker(p, item);
    you(p);
    if (flying) testSound(p);
    p.restore();
}

}  // namespace ondrel
