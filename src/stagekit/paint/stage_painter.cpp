#include "stagekit/paint/stage_painter.h"

#include <cmath>

#include "stagekit/stage_words.h"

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
    drawFloor(p, size, FloorPart::backdrop, done, context);
    drawFloor(p, size, FloorPart::glow, done, context);
    drawFloor(p, size, FloorPart::walls, done, context);
    drawFloor(p, size, FloorPart::lines, done, context);
    drawFloor(p, size, FloorPart::words, done, context);
    drawFloor(p, size, FloorPart::marks, done, context);
    drawFloor(p, size, FloorPart::letters, done, context);
    drawOver(p, size, done, context);
}

void StagePainter::drawFloor(QPainter& p, QSizeF size, FloorPart part, LayerDone done,
                             void* context) const {
    const auto mark = [&](const char* layer) {
        if (done) done(context, layer);
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (part) {
        case FloorPart::backdrop:
            backdrop(p, size);
            mark("backdrop");
            break;
        case FloorPart::glow:
            seatGlow(p);
            mark("seat glow");
            break;
        case FloorPart::walls:
            walls(p);
            mark("walls");
            break;
        case FloorPart::lines:
            rings(p);
            spokes(p);
            mark("rings and spokes");
            if (camera.tilt > 0.02) dome(p, true, false);
            mark("dome grid");
            break;
        case FloorPart::words:
            if (camera.tilt > 0.02) dome(p, false, true);
            ringLabels(p, ringLabelPlaces());
            mark("floor words");
            break;
        case FloorPart::marks:
            measuredRings(p);
            mark("measured rings");
            stage(p, widthDeg * M_PI / 180, true, false);
            mark("stereo stage");
            break;
        case FloorPart::letters:
            stage(p, widthDeg * M_PI / 180, false, true);
            mark("stage letters");
            break;
    }
    p.restore();
}

void StagePainter::drawOver(QPainter& p, QSizeF size, LayerDone done, void* context,
                            const MadeSpeakers* made) const {
    const auto mark = [&](const char* layer) {
        if (done) done(context, layer);
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    litRing(p);
    const std::vector<Caret> carets = picked(p);
    const std::vector<Item> items = placeItems(size);
    bezel(p, carets, items);
    faceMark(p);
    mark("selection and dial");
    if (flying) threads(p, items);
    for (const Item& item : items) speaker(p, item, made);
    mark("threads and speakers");
    you(p);
    if (flying) testSound(p);
    mark("listener and test sound");
    p.restore();
}

QByteArray StagePainter::floorKey(QSizeF size, FloorPart part) const {
    QByteArray key;
    const auto add = [&key](const auto& value) {
        key.append(reinterpret_cast<const char*>(&value), qsizetype(sizeof(value)));
    };
    const auto addColour = [&add](const StageRgb& c) { add(c.r), add(c.g), add(c.b); };
    add(size.width()), add(size.height());
    if (part == FloorPart::backdrop) return key;  // its colours are its own
    if (part == FloorPart::glow) {
        // Round the seat, sized by the stage, squashed by the tilt: a zoom leaves it as it was.
        add(camera.centre.x), add(camera.centre.y), add(camera.tilt);
        add(layout.width), add(layout.height), add(layout.top), add(layout.bottom);
        addColour(style.accent);
        return key;
    }
    add(style.textFace), add(style.monoFace);
    add(camera.centre.x), add(camera.centre.y), add(camera.scale), add(camera.tilt);
    add(layout.width), add(layout.height), add(layout.top), add(layout.bottom);
    switch (part) {
        case FloorPart::backdrop:
        case FloorPart::glow:
            break;
        case FloorPart::walls:
            add(camera.yaw), add(camera.face);
            add(seat.x), add(seat.y), add(seat.z), add(seat.face);
            add(box.x0), add(box.x1), add(box.y0), add(box.y1), add(box.h);
            add(grew), add(StageWords::rightToLeft());
            addColour(style.accent), addColour(style.ink);
            key.append(roomName.toUtf8());
            break;
        case FloorPart::lines:
        case FloorPart::words:
            // The rings, the spokes, the dome and their words. The lit ring is drawn over the
            // lines; only its label is a word of the floor.
            add(static_cast<int>(part));
            add(camera.yaw), add(camera.face);
            add(seat.x), add(seat.y), add(seat.z), add(seat.face);
            if (part == FloorPart::words) add(snap.ring.has_value()), add(snap.ring.value_or(0));
            addColour(style.accent), addColour(style.ink);
            add(StageWords::rightToLeft());
            break;
        case FloorPart::marks:
        case FloorPart::letters:
            add(static_cast<int>(part));
            add(camera.yaw), add(camera.face);
            add(seat.x), add(seat.y), add(seat.z), add(seat.face);
            add(widthDeg), add(room.focus), add(flying);
            add(drag && drag->kind == StageModel::Drag::Kind::width);
            for (const StageRgb& c : {style.accent, style.ink, style.left, style.right})
                addColour(c);
            add(StageWords::rightToLeft());
            if (part == FloorPart::letters) break;
            // The measured rings: where each measured speaker stands, its hue and whether it
            // is the chosen one.
            for (const Placed& placed : speakers) {
                if (!placed.speaker.place.measuredDistance) continue;
                add(placed.speaker.id), add(*placed.speaker.place.measuredDistance);
                add(placed.at.x), add(placed.at.y), add(placed.at.z);
                addColour(style.hue(placed.speaker.hue));
                add(selection == placed.speaker.id);
            }
            break;
    }
    return key;
}

}  // namespace ondrel
