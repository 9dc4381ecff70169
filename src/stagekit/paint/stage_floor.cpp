#include "stagekit/paint/stage_floor.h"

#include <functional>

namespace ondrel {

namespace {

// Paints `draw` into `image` (made anew only for another size) when `key` changed; answers
// whether it did.
bool keep(QImage& image, QByteArray& kept, QByteArray key, QSize pixels, qreal dpr,
          const QPainter& like, const std::function<void(QPainter&)>& draw) {
    if (image.size() == pixels && key == kept) return false;
    if (image.size() != pixels) image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(like.font());
    p.setLayoutDirection(like.layoutDirection());
    draw(p);
    p.end();
    kept = std::move(key);
    return true;
}

}  // namespace

bool StageFloor::lay(QPainter& p, const StagePainter& frame, QSizeF size, qreal dpr) {
    // The backdrop, the lines and the marks are kept apart from the walls, which follow a
    // speaker dragged past them; the words go on the opaque floor between the lines and the
    // marks, and the stage's letters over the marks (text keeps its look only there).
    using Part = StagePainter::FloorPart;
    const QSize pixels = (size * dpr).toSize();
    const QByteArray dprKey(reinterpret_cast<const char*>(&dpr), sizeof dpr);
    const bool back =
        keep(backdrop_, backdropKey_, frame.floorKey(size, Part::backdrop) + dprKey, pixels, dpr, p,
             [&](QPainter& g) { frame.drawFloor(g, size, Part::backdrop); });
    const bool lines = keep(lines_, linesKey_, frame.floorKey(size, Part::lines) + dprKey, pixels,
                            dpr, p, [&](QPainter& g) { frame.drawFloor(g, size, Part::lines); });
    const bool marks = keep(marks_, marksKey_, frame.floorKey(size, Part::marks) + dprKey, pixels,
                            dpr, p, [&](QPainter& g) { frame.drawFloor(g, size, Part::marks); });
    QByteArray walls = frame.floorKey(size, Part::walls);
    walls += frame.floorKey(size, Part::words);
    walls += frame.floorKey(size, Part::letters);
    const bool again = back || lines || marks || walls != wallsKey_ || floor_.size() != pixels;
    if (again) {
        // Opaque: laid on the target as a plain copy.
        if (floor_.size() != pixels) floor_ = QImage(pixels, QImage::Format_RGB32);
        floor_.setDevicePixelRatio(dpr);
        QPainter f(&floor_);
        f.setCompositionMode(QPainter::CompositionMode_Source);
        f.drawImage(QPointF(0, 0), backdrop_);
        f.setCompositionMode(QPainter::CompositionMode_SourceOver);
        f.setFont(p.font());
        f.setLayoutDirection(p.layoutDirection());
        frame.drawFloor(f, size, Part::walls);
        f.drawImage(QPointF(0, 0), lines_);
        frame.drawFloor(f, size, Part::words);
        f.drawImage(QPointF(0, 0), marks_);
        frame.drawFloor(f, size, Part::letters);
        f.end();
        wallsKey_ = std::move(walls);
        ++painted_;
    }
    p.drawImage(QPointF(0, 0), floor_);
    return again;
}

}  // namespace ondrel
