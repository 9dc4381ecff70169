// The speaker layers: the items and their labels, the selected speaker's marks, the threads of
// a flying test sound and one speaker's drawing.

#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <functional>

#include "remotekit/stage/sound_stage.h"
#include "stagekit/face.h"
#include "stagekit/paint/stage_canvas.h"
#include "stagekit/paint/stage_painter.h"
#include "stagekit/stage/stage_glyph.h"
#include "uikit/blur.h"

namespace ondrel {

using namespace StageCanvas;

namespace {
// The speakers' halos, bodies and name outlines: a speaker dragged round the stage makes new ones
// on every step, which would push the kit's controls out of the shared layers.
LayerCache& speakerLayers() {
    static LayerCache layers(96);
    return layers;
}
}  // namespace

std::vector<StagePainter::Item> StagePainter::placeItems(QSizeF size) const {
    std::vector<Item> items;
    items.reserve(speakers.size());
    const double W = size.width();
    for (const Placed& placed : speakers) {
        Item item{placed.speaker, placed.at, {}, 0, std::nullopt};
        const StageProjection pr = StageGeometry::project(placed.at, seat, camera);
        item.screen = {pr.at.x, pr.at.y};
        item.depth = pr.depth;
        const QPointF v = item.screen - QPointF(camera.centre.x, camera.centre.y);
        double d = std::hypot(v.x(), v.y());
        if (d <= 1) d = 1;
        const QPointF u = v / d;
        const double width = 5.2 * QString::fromStdString(placed.speaker.shortName).size();
        const double lx = item.screen.x() + 23 * u.x();
        const double y = item.screen.y() + 22 * u.y() + 3.3 + (u.y() > 0.5 ? 3 : 0);
        Label label{0, y, 0.5, width, 0};
        if (u.x() > 0.38) {
            label.anchor = 0;
            label.x = std::min(lx, W - 6 - width);
            label.mid = label.x + width / 2;
        } else if (u.x() < -0.38) {
            label.anchor = 1;
            label.x = std::max(lx, width + 6);
            label.mid = label.x - width / 2;
        } else {
            // At least, then at most: never std::clamp, whose bounds may cross on a narrow canvas.
            label.x = label.mid = std::min(std::max(lx, width / 2 + 6), W - 6 - width / 2);
        }
        if (camera.tilt < 0.5 && selection != placed.speaker.id) item.label = label;
        items.push_back(std::move(item));
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.depth > b.depth; });
    return items;
}

std::vector<StagePainter::Caret> StagePainter::picked(QPainter& p) const {
    if (!selection) return {};
    const auto found = std::find_if(speakers.begin(), speakers.end(),
                                    [&](const Placed& s) { return s.speaker.id == *selection; });
    if (found == speakers.end() || !scaleUsable()) return {};
    const SoundStage::Polar polar = SoundStage::polar(found->at, seat);
    const double deg = polar.bearing * 180 / M_PI;
    const StageRgb hue = style.hue(found->speaker.hue);
    p.setBrush(Qt::NoBrush);
    if (!found->speaker.place.measuredDistance) {
        QPen ring = pen(colour(hue, 0.34), 1);
        dash(ring, 2, 4);
        p.setPen(ring);
        p.drawEllipse(aroundSeat(polar.flat));
    }
    p.setPen(pen(colour(hue, 0.5), 1));
    p.drawLine(seatLevel(polar.bearing, 17 / camera.scale), seatLevel(polar.bearing, polar.flat));
    if (std::fabs(polar.bearing) > 0.01) {
        const int k = std::max(static_cast<int>(std::round(std::fabs(deg) / 3)), 6);
        QPolygonF arc;
        for (int j = 0; j <= k; ++j) arc << seatLevel(polar.bearing * j / k, 38 / camera.scale);
        p.setPen(pen(colour(hue, 0.9), 1.6, Qt::RoundCap));
        p.drawPolyline(arc);
    }
    return {{polar.bearing, colour(hue),
             QString::number(static_cast<long long>(std::round(std::fabs(deg)))) + QChar(0x00B0)}};
}

void StagePainter::threads(QPainter& p, const std::vector<Item>& items) const {
    const QPointF P = seatLevel(puck.bearing, puck.flat);
    for (const Item& item : items) {
        const auto g = flyGains.find(item.speaker.id);
        if (g == flyGains.end() || !(g->second >= 0.1)) continue;
        p.setPen(pen(colour(style.hue(item.speaker.hue), 0.55 * g->second), 0.6 + 1.6 * g->second,
                     Qt::RoundCap));
        p.drawLine(P, item.screen);
    }
}

std::optional<StagePainter::SpeakerLook> StagePainter::speakerLook(const Item& item) const {
    const double x = item.screen.x(), y = item.screen.y();
    // Its pictures lie on whole points; the speaker's place within a point is drawn in them.
    const QPointF corner(std::floor(x) - 33, std::floor(y) - 33);
    if (!std::isfinite(corner.x()) || !std::isfinite(corner.y())) return std::nullopt;
    SpeakerLook look;
    const int id = item.speaker.id;
    look.selected = selection == id;
    look.hue = style.hue(item.speaker.hue);
    const auto share = shares.find(id);
    const double L = share == shares.end() ? 0 : share->second.left;
    const double R = share == shares.end() ? 0 : share->second.right;
    const double pw = L * L + R * R;
    const double level = pw > 1e-9 ? (10 * std::log10(pw) + 15) / 15 : -84.0 / 15;
    const double presence = std::min(std::max(level, 0.15), 1.0);
    if (flying) {
        const auto g = flyGains.find(id);
        look.glow = g == flyGains.end() ? 0.03 : std::min(std::max(1.15 * g->second, 0.03), 1.0);
    } else if (item.speaker.muted) {
        look.glow = 0.06;
    } else {
        const double e = pw > 1e-9 ? (10 * std::log10(pw) + 14) / 14 : -85.0 / 14;
        look.glow = 0.86 * std::min(std::max(e, 0.12), 0.85);
    }
    look.arcs = flying ? 0.2 : 0.35 + 0.6 * presence;
    look.left = L + R > 0 ? 342 * L / (L + R) : 171;
    look.right = L + R > 0 ? 342 - look.left : 171;
    look.glyph = StageGlyphs::forKind(item.speaker.kind, item.speaker.name);
    // The speaker being dragged, and every speaker while the camera moves, stands somewhere new
    // on every frame: a kept picture would serve one frame only.
    look.moving =
        cameraMoving || (drag && drag->kind == StageModel::Drag::Kind::speaker && drag->id == id);
    look.corner = corner;
    look.inside = item.screen - corner;
    return look;
}

void StagePainter::halo(QPainter& g, const SpeakerLook& look) const {
    QRadialGradient halo(look.inside, 31);
    halo.setColorAt(0, colour(look.hue, 0.62));
    halo.setColorAt(0.42, colour(look.hue, 0.17));
    halo.setColorAt(1, colour(look.hue, 0));
    g.setPen(Qt::NoPen);
    g.setBrush(halo);
    g.drawEllipse(look.inside, 31, 31);
}

void StagePainter::body(QPainter& g, const SpeakerLook& look) const {
    const double cx = look.inside.x(), cy = look.inside.y();
    const StageRgb hue = look.hue;
    g.save();
    g.setOpacity(g.opacity() * look.arcs);
    const auto arc = [&](double from, double sweep, StageRgb c) {
        const int m = std::max(static_cast<int>(std::floor(sweep / 6)), 2);
        QPolygonF line;
        for (int i = 0; i <= m; ++i) {
            const double th = (from + sweep * i / m) * M_PI / 180;
            line << QPointF(cx + 15 * std::sin(th), cy - 15 * std::cos(th));
        }
        g.setPen(pen(colour(c), 2.2, Qt::RoundCap));
        g.setBrush(Qt::NoBrush);
        g.drawPolyline(line);
    };
    if (look.left > 1.5) arc(-4.5 - look.left, look.left, style.left);
    if (look.right > 1.5) arc(4.5, look.right, style.right);
    g.restore();

    if (look.selected) {
        g.setPen(pen(colour(hue), 1.3));
        g.setBrush(Qt::NoBrush);
        g.drawEllipse(look.inside, 20.5, 20.5);
    }
    g.setPen(Qt::NoPen);
    g.setBrush(fixed(13, 14, 17));
    g.drawEllipse(look.inside, 11, 11);
    g.setBrush(colour(hue, look.selected ? 0.3 : 0.2));
    g.drawEllipse(look.inside, 11, 11);
    g.setBrush(Qt::NoBrush);
    g.setPen(pen(colour(hue, 0.55), 0.8));
    g.drawEllipse(look.inside, 11, 11);

    g.translate(cx - 6.5, cy - 6.5);
    g.scale(0.65, 0.65);
    for (const StageGlyphPart& part : StageGlyphs::parts(look.glyph)) {
        const QPainterPath path = StageCanvas::path(part.path);
        if (part.filled) {
            g.fillPath(path, colour(hue, part.opacity));
        } else {
            // The width is in glyph units: 1.8 of them make 1.17 points at this scale.
            g.strokePath(path, pen(colour(hue, part.opacity), 1.8, Qt::RoundCap, Qt::RoundJoin));
        }
    }
}

namespace {

// The size of a speaker's pictures, points.
constexpr double pictureSide = 67;

QImage speakerPicture(qreal dpr, const std::function<void(QPainter&)>& draw) {
    // As the layers kept for still speakers are made (see LayerCache), so that both look alike.
    QImage image((QSizeF(pictureSide, pictureSide) * dpr).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing);
    draw(g);
    g.end();
    return image;
}

}  // namespace

std::optional<StagePainter::SpeakerPictures> StagePainter::speakerPictures(const Item& item,
                                                                           qreal dpr) const {
    const std::optional<SpeakerLook> look = speakerLook(item);
    if (!look || !look->moving) return std::nullopt;
    return SpeakerPictures{speakerPicture(dpr, [&](QPainter& g) { halo(g, *look); }),
                           speakerPicture(dpr, [&](QPainter& g) { body(g, *look); })};
}

void StagePainter::speaker(QPainter& p, const Item& item, const MadeSpeakers* made) const {
    const double x = item.screen.x(), y = item.screen.y();
    const QPointF at(x, y);
    const StageRgb hue = style.hue(item.speaker.hue);
    const double t = 1.01 * camera.tilt;

    if (camera.tilt > 0.02) {
        const QPointF base = project({item.at.x, item.at.y, seat.z});
        p.setPen(pen(colour(hue, 0.6 * camera.tilt), 1));
        p.drawLine(base, at);
        p.setPen(Qt::NoPen);
        p.setBrush(colour(hue, 0.7 * camera.tilt));
        p.drawEllipse(base, 3.4, 3.4 * std::cos(t));
    }

    // The halo and the speaker itself stay the same from frame to frame while the speaker
    // stands (a test sound flying, another speaker dragged): each is drawn once into a picture
    // for its look and its place within a pixel, then laid again. The halo's strength changes
    // with the sound, so its picture is laid at that opacity. One standing somewhere new is
    // laid from the pictures made for this frame, or from pictures made here: drawn alike, it
    // looks the same moving and still.
    const std::optional<SpeakerLook> look = speakerLook(item);
    if (!look) return;
    const SpeakerPictures* pictures = nullptr;
    if (made && look->moving) {
        const auto found = made->find(item.speaker.id);
        if (found != made->end()) pictures = &found->second;
    }
    const qreal dpr = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
    const auto lay = [&](const QImage* picture, const auto& key,
                         const std::function<void(QPainter&)>& draw) {
        if (picture)
            p.drawImage(look->corner, *picture);
        else if (!look->moving)
            speakerLayers().paint(p, look->corner, QSizeF(pictureSide, pictureSide), key(), draw);
        else
            p.drawImage(look->corner, speakerPicture(dpr, draw));
    };
    const auto where = [&] {
        return QStringLiteral("%1|%2")
            .arg(look->inside.x(), 0, 'g', 17)
            .arg(look->inside.y(), 0, 'g', 17);
    };
    p.save();
    p.setOpacity(p.opacity() * look->glow);
    lay(
        pictures ? &pictures->halo : nullptr,
        [&] {
            return QStringLiteral("stage-halo|%1,%2,%3|").arg(hue.r).arg(hue.g).arg(hue.b) +
                   where();
        },
        [&](QPainter& g) { halo(g, *look); });
    p.restore();
    lay(
        pictures ? &pictures->body : nullptr,
        [&] {
            return QStringLiteral("stage-speaker|%1,%2,%3|%4|%5|%6|%7|%8|")
                       .arg(hue.r)
                       .arg(hue.g)
                       .arg(hue.b)
                       .arg(static_cast<int>(look->glyph))
                       .arg(look->selected)
                       .arg(look->arcs, 0, 'g', 17)
                       .arg(look->left, 0, 'g', 17)
                       .arg(look->right, 0, 'g', 17) +
                   where();
        },
        [&](QPainter& g) { body(g, *look); });

    if (!item.label) return;
    const QString name = QString::fromStdString(item.speaker.shortName);
    const QFont font = textFont(style, 9.5, Face::Weight::medium);
    // The text helper raises by 0.34 × 9.5 (3.23 points) itself: hand it the reference line.
    const QPointF ref(item.label->x, item.label->y);
    // The dark outline is eight copies of the name: drawn once into a picture for each name and
    // place within a pixel, then laid again while the speaker stays. (Only the dark copies: the
    // name itself is drawn on the stage, where light text on the dark floor keeps its weight.)
    const QSizeF measured = textSize(name, font);
    const double w = measured.width(), h = measured.height();
    constexpr double margin = 6;
    const double x0 = ref.x() - item.label->anchor * w - margin;
    const double y0 = ref.y() - 0.34 * 9.5 - 0.5 * h - margin;
    if (std::isfinite(x0) && std::isfinite(y0)) {
        const QPointF corner(std::floor(x0), std::floor(y0));
        const QPointF inside = ref - corner;
        const QString key = QStringLiteral("stage-outline|%1|%2|%3|%4|%5")
                                .arg(name, font.key())
                                .arg(item.label->anchor)
                                .arg(inside.x(), 0, 'g', 17)
                                .arg(inside.y(), 0, 'g', 17);
        const auto outline = [&](QPainter& g) {
            for (int k = 0; k < 8; ++k) {
                const double a = k * M_PI / 4;
                text(g, name, inside + QPointF(1.4 * std::cos(a), 1.4 * std::sin(a)),
                     item.label->anchor, 0.5, 9.5, font, fixed(6, 7, 9, 0.9));
            }
        };
        if (cameraMoving) {
            // Somewhere new on every frame: drawn directly.
            p.save();
            p.translate(corner);
            outline(p);
            p.restore();
        } else {
            speakerLayers().paint(
                p, corner, QSizeF(std::ceil(w + 2 * margin) + 1, std::ceil(h + 2 * margin) + 1),
                key, outline);
        }
    }
    text(p, name, ref, item.label->anchor, 0.5, 9.5, font, colour(style.ink, 0.6));
}

}  // namespace ondrel
