// The room layers: backdrop, seat glow, walls, distance rings and their labels, spokes, dome
// grid, measured-distance rings and the stereo stage.

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <tuple>

#include "remotekit/stage/sound_stage.h"
#include "stagekit/face.h"
#include "stagekit/paint/stage_canvas.h"
#include "stagekit/paint/stage_painter.h"
#include "stagekit/stage/stage_rings.h"
#include "stagekit/stage_words.h"
#include "uikit/blur.h"

namespace ondrel {

using namespace StageCanvas;

namespace {
// A scan that never ends when a far speaker makes the radius overflow is cut off here.
constexpr int mostRings = 1000;
}  // namespace

void StagePainter::backdrop(QPainter& p, QSizeF size) const {
    const double w = size.width(), h = size.height();
    if (!(w > 0) || !(h > 0)) return;
    // The same for every frame of a size: shaded once, then laid as a picture. It is opaque, so
    // copying it gives the pixels blending it would, for less.
    p.save();
    if (p.opacity() >= 1 && p.compositionMode() == QPainter::CompositionMode_SourceOver)
        p.setCompositionMode(QPainter::CompositionMode_Source);
    paintCachedLayer(p, QPointF(0, 0), size, QStringLiteral("stage-backdrop"), [&](QPainter& g) {
        g.fillRect(QRectF(0, 0, w, h), fixed(3, 3, 4));
        const double q = 0.64 * w;
        // The pool is smooth everywhere, so it is shaded at a quarter of the resolution and
        // stretched: a sixteenth of the gradient's per-pixel work for the same picture. Beyond
        // radius q it is the background colour already laid down, so only its band is drawn.
        constexpr double factor = 4;
        const QRectF band(0, std::max(0.43 * h - 0.4 * h, 0.0), w, std::min(0.8 * h, h));
        const QSize small(std::max(1, int(std::ceil(band.width() / factor))),
                          std::max(1, int(std::ceil(band.height() / factor))));
        QImage pool(small, QImage::Format_ARGB32_Premultiplied);
        pool.fill(Qt::transparent);
        {
            QPainter shade(&pool);
            shade.scale(small.width() / band.width(), small.height() / band.height());
            shade.translate(0.5 * w, 0.43 * h - band.top());
            shade.scale(1, 0.4 * h / q);
            QRadialGradient light(QPointF(0, 0), q);
            light.setColorAt(0, fixed(19, 21, 26));
            light.setColorAt(0.58, fixed(9, 10, 12));
            light.setColorAt(1, fixed(3, 3, 4));
            shade.fillRect(QRectF(-q, -q, 2 * q, 2 * q), light);
        }
        g.setRenderHint(QPainter::SmoothPixmapTransform);
        g.drawImage(band, pool);
    });
    p.restore();
}

void StagePainter::seatGlow(QPainter& p) const {
    const double g = 80 * layout.unit();
    const double k = std::max(std::cos(1.01 * camera.tilt), 0.55);
    const QPointF c(camera.centre.x, camera.centre.y);
    QRadialGradient glow(c, g);
    glow.setColorAt(0, colour(style.accent, 0.2));
    glow.setColorAt(1, colour(style.accent, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, g, k * g);
}

void StagePainter::walls(QPainter& p) const {
    const QPointF corners[] = {project({box.x0, box.y0, 0}), project({box.x1, box.y0, 0}),
                               project({box.x1, box.y1, 0}), project({box.x0, box.y1, 0})};
    QPainterPath floor;
    floor.moveTo(corners[0]);
    for (int i = 1; i < 4; ++i) floor.lineTo(corners[i]);
    floor.closeSubpath();
    p.fillPath(floor, colour(style.ink, 0.018));
    p.strokePath(floor, pen(grew ? colour(style.accent, 0.75) : colour(style.ink, 0.15), 1,
                            Qt::FlatCap, Qt::RoundJoin));
    if (camera.tilt > 0.02) {
        const Point3 raw[] = {
            {box.x0, box.y0, 0}, {box.x1, box.y0, 0}, {box.x1, box.y1, 0}, {box.x0, box.y1, 0}};
        p.setPen(pen(colour(style.ink, 0.05 * camera.tilt), 1));
        for (const Point3& c : raw) p.drawLine(project(c), project({c.x, c.y, box.h}));
    }
    const QString name = roomName.toUpper();
    if (name.isEmpty()) return;
    QFont font = StageWords::rightToLeft() ? textFont(style, 7.5, Face::Weight::medium)
                                           : monoFont(style, 7.5, Face::Weight::medium);
    if (!StageWords::rightToLeft()) font.setLetterSpacing(QFont::AbsoluteSpacing, 1.05);
    text(p, name, project({box.x0 + 0.14, box.y1 - 0.18, 0}), 0, 0.5, 7.5, font,
         colour(style.ink, 0.28));
}

std::vector<StagePainter::RingLabel> StagePainter::rings(QPainter& p) const {
    return ringScan(&p);
}

std::vector<StagePainter::RingLabel> StagePainter::ringLabelPlaces() const {
    return ringScan(nullptr);
}

void StagePainter::litRing(QPainter& p) const {
    if (snap.ring) ringScan(&p, true);
}

std::vector<StagePainter::RingLabel> StagePainter::ringScan(QPainter* p, bool onlyLit) const {
    std::vector<RingLabel> labels;
    if (!scaleUsable()) return labels;  // a far speaker's scale: no rings rather than a hang
    const double s = camera.scale, u = layout.unit(), R = layout.radius();
    const double maxR = std::hypot(0.67 * layout.width, 0.71 * layout.height) / s;
    if (!std::isfinite(maxR)) return labels;
    const StageRingTable table = StageRingTable::forScale(s / u);
    if (p) p->setBrush(Qt::NoBrush);
    if (p && !onlyLit && table.halves && maxR > 0.5) {
        p->setPen(pen(colour(style.ink, 0.035), 1));
        int drawn = 0;
        for (double r = 0.5; r < maxR && drawn < mostRings; r += 1, ++drawn)
            p->drawEllipse(aroundSeat(r));
    }
    if (maxR < table.step) return labels;
    const double floor = floorLine();
    for (int k = 1; k <= mostRings; ++k) {
        const int r = k * table.step;
        if (r > maxR) break;
        const double rp = s * r;
        const bool lit = snap.ring == r;
        const double opacity =
            rp <= R - 4 ? 0.1 : (1 - 0.75 * camera.tilt) * std::max(0.07 - (rp - R) / 4000, 0.028);
        // The ring the drag snaps to is lit over the floor's lines, so that a snap coming and
        // going leaves the kept lines as they are.
        if (p && onlyLit) {
            if (!lit) continue;
            p->setPen(pen(colour(style.accent, 0.8), 1.4));
            p->drawEllipse(aroundSeat(r));
            break;
        }
        if (p) {
            p->setPen(pen(colour(style.ink, opacity), 1));
            p->drawEllipse(aroundSeat(r));
        }
        if (r % table.labelEvery != 0 || !(rp < R - 12)) continue;
        const QPointF at = offset(0, -r, 0);
        if (at.y() < floor) labels.push_back({QString::number(r) + " m", at, lit});
    }
    return labels;
}

void StagePainter::ringLabels(QPainter& p, const std::vector<RingLabel>& labels) const {
    const QFont font = monoFont(style, 8.5);
    for (const RingLabel& l : labels)
        text(p, l.text, l.at + QPointF(5, -4), 0, 0.5, 8.5, font,
             l.lit ? colour(style.accent) : colour(style.ink, 0.36));
}

void StagePainter::spokes(QPainter& p) const {
    if (!scaleUsable()) return;
    const double s = camera.scale, R = layout.radius();
    for (int i = 0; i < 24; ++i) {
        const double b = i * 15 * M_PI / 180;
        if (i == 0) {
            QPen facing = pen(colour(style.ink, 0.17), 1);
            dash(facing, 2, 4);
            p.setPen(facing);
        } else {
            p.setPen(pen(colour(style.ink, 0.04), 1));
        }
        p.drawLine(seatLevel(b, 20 / s), seatLevel(b, (R - 10) / s));
    }
}

void StagePainter::dome(QPainter& p, bool lines, bool words) const {
    if (!scaleUsable()) return;
    const double tilt = camera.tilt, t = 1.01 * tilt, R = layout.radius(), s = camera.scale;
    const double d = R / s;
    const QPointF c(camera.centre.x, camera.centre.y);
    if (!lines) {
        domeWords(p, d);
        return;
    }
    QPainterPath outline;
    outline.moveTo(c.x() - R, c.y());
    for (int k = 1; k <= 48; ++k) {
        const double phi = M_PI + k * M_PI / 48;
        outline.lineTo(c.x() + R * std::cos(phi), c.y() + R * std::sin(phi));
    }
    p.fillPath(outline, colour(style.ink, 0.012 * tilt));
    p.strokePath(outline, pen(colour(style.ink, 0.16 * tilt), 1));
    p.setBrush(Qt::NoBrush);
    for (double e : {30.0, 60.0}) {
        const double er = e * M_PI / 180;
        const double rx = std::max(s * d * std::cos(er), 0.0);
        const double ry = std::max(rx * std::cos(t), 0.0);
        p.setPen(pen(colour(style.ink, 0.08 * tilt), 1));
        p.drawEllipse(QPointF(c.x(), c.y() - s * d * std::sin(er) * std::sin(t)), rx, ry);
    }
    for (int k = 0; k < 12; ++k) {
        const double b = k * 30 * M_PI / 180;
        QPolygonF line;
        for (int j = 0; j <= 18; ++j) {
            const double e = j * 5 * M_PI / 180;
            const StageProjection pr =
                StageGeometry::projectBearing(b, d * std::cos(e), d * std::sin(e), seat, camera);
            line << QPointF(pr.at.x, pr.at.y);
        }
        p.setPen(pen(colour(style.ink, (k % 3 == 0 ? 0.1 : 0.055) * tilt), 1));
        p.drawPolyline(line);
    }
    if (words) domeWords(p, d);
}

void StagePainter::domeWords(QPainter& p, double d) const {
    const double tilt = camera.tilt;
    if (tilt > 0.6) {
        p.save();
        p.setOpacity(p.opacity() * (tilt - 0.6) / 0.4);
        const QFont font = monoFont(style, 8);
        for (double e : {30.0, 60.0}) {
            const double er = e * M_PI / 180;
            const QPointF at = offset(-d * std::cos(er), 0, d * std::sin(er)) + QPointF(-6, 3);
            text(p, QString::number(static_cast<int>(e)) + QChar(0x00B0), at, 1, 0.5, 8, font,
                 colour(style.ink, 0.34));
        }
        p.restore();
    }
}

void StagePainter::measuredRings(QPainter& p) const {
    p.setBrush(Qt::NoBrush);
    for (const Placed& placed : speakers) {
        if (!placed.speaker.place.measuredDistance) continue;
        const double m = *placed.speaker.place.measuredDistance;
        const SoundStage::Polar polar = SoundStage::polar(placed.at, seat);
        const StageRgb hue = style.hue(placed.speaker.hue);
        const double r = std::sqrt(std::max(m * m - polar.up * polar.up, 0.0001));
        if (selection == placed.speaker.id) {
            QPen ring = pen(colour(hue, 0.55), 1.2);
            dash(ring, 3, 4);
            p.setPen(ring);
            p.drawEllipse(aroundSeat(r));
            continue;
        }
        static constexpr double bands[][3] = {
            {0, 0.14, 0.5}, {0.14, 0.28, 0.26}, {0.28, 0.46, 0.1}};
        for (const auto& band : bands)
            for (double side : {-1.0, 1.0}) {
                QPolygonF arc;
                for (int j = 0; j <= 8; ++j)
                    arc << seatLevel(polar.bearing + side * (band[0] + (band[1] - band[0]) * j / 8),
                                     r);
                p.setPen(pen(colour(hue, band[2]), 1.4, Qt::RoundCap));
                p.drawPolyline(arc);
            }
    }
}

void StagePainter::stage(QPainter& p, double W, bool lines, bool words) const {
    const double dim = flying ? 0.28 : 1;
    const double focus = room.focus;
    const QPointF seatAt(camera.centre.x, camera.centre.y);
    const QPointF PL = seatLevel(-W, 2.4), PR = seatLevel(W, 2.4);
    const QFont font = monoFont(style, 9.5, Face::Weight::medium);
    if (!lines) {
        // The letters at the stage's ends, as they are drawn with their handles below.
        if (!words || !scaleUsable()) return;
        for (const auto& [bearing, hue, letter] :
             {std::tuple{-W, style.left, "L"}, std::tuple{W, style.right, "R"}}) {
            p.save();
            p.setOpacity(p.opacity() * (0.6 * dim + 0.4));
            text(p, QString::fromLatin1(letter),
                 seatLevel(bearing, 2.4 - 17 / camera.scale) + QPointF(0, 3.3), 0.5, 0.5, 9.5, font,
                 colour(hue));
            p.restore();
        }
        return;
    }
    p.setPen(pen(colour(style.left, 0.2 * dim), 1));
    p.drawLine(seatAt, PL);
    p.setPen(pen(colour(style.right, 0.2 * dim), 1));
    p.drawLine(seatAt, PR);

    QPolygonF arc;
    for (int k = 0; k <= 48; ++k) arc << seatLevel(-W + 2 * W * k / 48, 2.4);
    QLinearGradient shade(PL, PR + QPointF(0.01, 0));
    shade.setColorAt(0, colour(style.left));
    shade.setColorAt(0.5, fixed(255, 243, 230));
    shade.setColorAt(1, colour(style.right));
    const double strokes[][2] = {
        {0.06, (1.35 - focus) * 32}, {0.13, (1.35 - focus) * 16}, {0.3, 6}, {0.95, 1.8}};
    p.setBrush(Qt::NoBrush);
    for (const auto& s : strokes) {
        p.save();
        p.setOpacity(p.opacity() * s[0] * dim);
        QPen line(QBrush(shade), std::max(s[1], 0.01), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        line.setMiterLimit(10);
        p.setPen(line);
        p.drawPolyline(arc);
        p.restore();
    }

    const QPointF C = seatLevel(0, 2.4);
    const double c = (1.35 - focus) * 20 + 8;
    if (c > 0) {
        p.save();
        p.setOpacity(p.opacity() * 0.5 * dim);
        QRadialGradient glow(C, c);
        glow.setColorAt(0, fixed(255, 246, 236, 0.75));
        glow.setColorAt(0.4, fixed(255, 246, 236, 0.2));
        glow.setColorAt(1, fixed(255, 246, 236, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(C, c, std::max(std::cos(1.01 * camera.tilt), 0.5) * c);
        p.restore();
    }

    const bool widening = drag && drag->kind == StageModel::Drag::Kind::width;
    const double outer = widening ? 13 : 9.5, inner = widening ? 5.5 : 4.5;
    struct Handle {
        QPointF at;
        double bearing;
        StageRgb hue;
        const char* letter;
    } handles[] = {{PL, -W, style.left, "L"}, {PR, W, style.right, "R"}};
    for (const Handle& h : handles) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour(h.hue, 0.2 * dim + 0.05));
        p.drawEllipse(h.at, outer, outer);
        p.save();
        p.setOpacity(p.opacity() * (0.6 * dim + 0.4));
        p.setBrush(colour(h.hue));
        p.setPen(pen(QColor::fromRgbF(0, 0, 0, 0.35f), 0.8));
        p.drawEllipse(h.at, inner, inner);
        if (words && scaleUsable())
            text(p, QString::fromLatin1(h.letter),
                 seatLevel(h.bearing, 2.4 - 17 / camera.scale) + QPointF(0, 3.3), 0.5, 0.5, 9.5,
                 font, colour(h.hue));
        p.restore();
    }
}

}  // namespace ondrel
