// The layers around the listener: the dial with its ticks, degree labels and carets, the facing
// mark, the listener and the flying test sound with its trail.

#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "stagekit/face.h"
#include "stagekit/paint/stage_canvas.h"
#include "stagekit/paint/stage_painter.h"

namespace ondrel {

using namespace StageCanvas;

namespace {

double wrappedDegrees(double d) {
    if (!std::isfinite(d)) return d;
    d = std::fmod(d, 360.0);
    while (d > 180) d -= 360;
    while (d < -180) d += 360;
    return d;
}

constexpr double rad = M_PI / 180;

}  // namespace

bool StagePainter::crowded(QPointF at, const std::vector<Item>& items) {
    for (const Item& item : items) {
        if (std::hypot(item.screen.x() - at.x(), item.screen.y() - at.y()) < 24) return true;
        if (item.label && std::fabs(item.label->mid - at.x()) < item.label->width / 2 + 10 &&
            std::fabs(item.label->y - 3 - at.y()) < 12)
            return true;
    }
    return false;
}

void StagePainter::bezel(QPainter& p, const std::vector<Caret>& carets,
                         const std::vector<Item>& items) const {
    if (!scaleUsable()) return;
    const double R = layout.radius(), s = camera.scale, t = 1.01 * camera.tilt;
    const double labelsAt = layout.labels() / s;
    const double floor = floorLine();
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(colour(style.ink, 0.06), 1));
    p.drawEllipse(QPointF(camera.centre.x, camera.centre.y), R, std::max(R * std::cos(t), 0.0));
    const double f = std::max(1 - 2.2 * camera.tilt, 0.0);
    const QFont labelFont = monoFont(style, 9);
    for (int i = 0; i < 72; ++i) {
        const double v = i <= 36 ? 5 * i : 5 * i - 360;
        const double b = 5 * i * rad;
        const bool snapped = snap.tick && std::fabs(wrappedDegrees(*snap.tick - v)) < 0.5;
        const double length = snapped ? 12 : i % 3 == 0 ? 7 : 3.5;
        p.setPen(snapped ? pen(colour(style.accent), 1.6)
                         : pen(colour(style.ink, i % 3 == 0 ? 0.36 : 0.14), 1));
        p.drawLine(seatLevel(b, (R - length) / s), seatLevel(b, R / s));
        if (i == 0 || i % 6 != 0) continue;
        bool nearCaret = false;
        for (const Caret& c : carets)
            nearCaret |= std::fabs(wrappedDegrees(c.bearing * 180 / M_PI - v)) < 10;
        if (nearCaret) continue;
        const QPointF P = seatLevel(b, labelsAt);
        // The ahead coordinate after the yaw turn decides the near half.
        const double theta = seat.face + b - camera.face;
        const double a0 = labelsAt * std::sin(theta), b0 = labelsAt * std::cos(theta);
        const double ahead = a0 * std::sin(camera.yaw) + b0 * std::cos(camera.yaw);
        const double o = f >= 1 || ahead * std::sin(t) <= 0 ? 1 : f;
        if (!(o > 0.02) || !(P.y() < floor) || crowded(P, items)) continue;
        p.save();
        p.setOpacity(p.opacity() * o);
        text(p, QString::number(static_cast<int>(std::fabs(v))), P + QPointF(0, 3.2), 0.5, 0.5, 9,
             labelFont, colour(style.ink, 0.42));
        p.restore();
    }
    const QFont caretFont = monoFont(style, 9.5, Face::Weight::medium);
    for (const Caret& c : carets) {
        p.setPen(pen(c.colour, 2, Qt::RoundCap));
        p.drawLine(seatLevel(c.bearing, (R - 12) / s), seatLevel(c.bearing, (R + 1) / s));
        const QPointF P = seatLevel(c.bearing, labelsAt);
        if (P.y() < floor) text(p, c.text, P + QPointF(0, 3.4), 0.5, 0.5, 9.5, caretFont, c.colour);
    }
}

void StagePainter::faceMark(QPainter& p) const {
    if (!scaleUsable()) return;
    const bool hot = drag && drag->kind == StageModel::Drag::Kind::face;
    const double R = layout.radius(), s = camera.scale;
    p.save();
    p.setOpacity(p.opacity() * (1 - 0.65 * camera.tilt));
    const QPointF C = seatLevel(0, (R + 2) / s);
    const QPointF A = seatLevel(3.4 * rad, (R + 12) / s);
    const QPointF B = seatLevel(-3.4 * rad, (R + 12) / s);
    const double halo = hot ? 13 : 9;
    p.setPen(Qt::NoPen);
    p.setBrush(colour(style.accent, hot ? 0.3 : 0.16));
    p.drawEllipse((A + B + C) / 3, halo, halo);
    p.setBrush(colour(style.accent));
    p.drawPolygon(QPolygonF({C, B, A}));
    p.restore();
}

void StagePainter::you(QPainter& p) const {
    const QPointF c(camera.centre.x, camera.centre.y);
    const double t = 1.01 * camera.tilt;
    if (selection == -1) {
        p.setBrush(Qt::NoBrush);
        p.setPen(pen(colour(style.accent), 1.3));
        p.drawEllipse(c, 17, 17 * std::max(std::cos(t), 0.55));
    }
    p.setPen(Qt::NoPen);
    if (scaleUsable()) {
        const double s = camera.scale;
        p.setBrush(fixed(233, 233, 236));
        p.drawPolygon(QPolygonF(
            {seatLevel(0, 14.5 / s), seatLevel(-26 * rad, 8.6 / s), seatLevel(26 * rad, 8.6 / s)}));
        for (double side : {-90.0, 90.0}) p.drawEllipse(seatLevel(side * rad, 9.8 / s), 2.5, 2.5);
    }
    p.setBrush(fixed(244, 244, 246));
    p.setPen(pen(QColor::fromRgbF(0, 0, 0, 0.3f), 0.8));
    p.drawEllipse(c, 9.5, 9.5);
}

void StagePainter::testSound(QPainter& p) const {
    p.setPen(Qt::NoPen);
    const double n = static_cast<double>(trail.size());
    for (std::size_t i = 1; i <= trail.size(); ++i) {
        const double s = static_cast<double>(i) / n;
        p.setBrush(fixed(255, 246, 236, 0.24 * s));
        const double r = 1 + 2.4 * s;
        p.drawEllipse(project(trail[i - 1]), r, r);
    }
    const QPointF P = seatLevel(puck.bearing, puck.flat);
    QRadialGradient glow(P, 24);
    glow.setColorAt(0, fixed(255, 246, 236, 0.75));
    glow.setColorAt(0.4, fixed(255, 246, 236, 0.2));
    glow.setColorAt(1, fixed(255, 246, 236, 0));
    p.setBrush(glow);
    p.drawEllipse(P, 24, 24);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(QColor::fromRgbF(1, 1, 1, 0.75f), 1.2));
    p.drawEllipse(P, 9, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(P, 4.6, 4.6);
}

}  // namespace ondrel
