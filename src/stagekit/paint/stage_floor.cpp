#include "stagekit/paint/stage_floor.h"

#include <QSemaphore>
#include <QThreadPool>
#include <functional>

#include "stagekit/paint/pool_painting.h"

namespace ondrel {

namespace {

// Paints `draw` into `image` (made anew only for another size or format) when `key` changed.
void keep(QImage& image, QByteArray& kept, QByteArray key, QSize pixels, qreal dpr,
          const QFont& font, Qt::LayoutDirection direction, QImage::Format format,
          const std::function<void(QPainter&)>& draw) {
    if (image.size() == pixels && key == kept) return;
    const bool made = image.size() != pixels || image.format() != format;
    if (made) image = QImage(pixels, format);
    image.setDevicePixelRatio(dpr);
    // An opaque picture is painted all over: cleared only when it is new.
    if (made || image.hasAlphaChannel()) image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.setLayoutDirection(direction);
    draw(p);
    p.end();
    kept = std::move(key);
}

}  // namespace

bool StageFloor::lay(QPainter& p, const StagePainter& frame, QSizeF size, qreal dpr,
                     StagePainter::LayerDone done, void* context) {
    using Part = StagePainter::FloorPart;
    const QSize pixels = (size * dpr).toSize();
    const QByteArray dprKey(reinterpret_cast<const char*>(&dpr), sizeof dpr);
    Keys keys{frame.floorKey(size, Part::backdrop) + dprKey,
              frame.floorKey(size, Part::lines) + dprKey,
              frame.floorKey(size, Part::marks) + dprKey,
              frame.floorKey(size, Part::walls) + frame.floorKey(size, Part::words) +
                  frame.floorKey(size, Part::letters)};
    const bool again = keys.backdrop != backdropKey_ || keys.lines != linesKey_ ||
                       keys.marks != marksKey_ || keys.walls != wallsKey_ ||
                       floor_.size() != pixels;
    if (again) {
        const QFont font = p.font();
        const Qt::LayoutDirection direction = p.layoutDirection();
        // On a thread of Qt's pool: its many long thin lines are drawn at once there.
        paintOnPoolThread(
            [&] { paint(frame, size, dpr, font, direction, std::move(keys), done, context); });
    }
    p.drawImage(QPointF(0, 0), floor_);
    return again;
}

void StageFloor::paint(const StagePainter& frame, QSizeF size, qreal dpr, const QFont& font,
                       Qt::LayoutDirection direction, Keys keys, StagePainter::LayerDone done,
                       void* context) {
    // The backdrop, the lines and the marks are kept apart from the walls, which follow a
    // speaker dragged past them; the words go on the opaque floor between the lines and the
    // marks, and the stage's letters over the marks (text keeps its look only there).
    using Part = StagePainter::FloorPart;
    const QSize pixels = (size * dpr).toSize();
    const auto paintLines = [&](StagePainter::LayerDone heard) {
        keep(lines_, linesKey_, std::move(keys.lines), pixels, dpr, font, direction,
             QImage::Format_ARGB32_Premultiplied,
             [&](QPainter& g) { frame.drawFloor(g, size, Part::lines, heard, context); });
    };
    // The lines (the most of the floor's drawing when the camera moves) are painted on another
    // thread of the pool beside the backdrop and the marks, into their own picture; unsplit
    // there, as the layers told of come from this thread.
    QSemaphore linesPainted;
    QThreadPool* pool = QThreadPool::globalInstance();
    const bool linesBeside =
        pool && (lines_.size() != pixels || keys.lines != linesKey_) && pool->tryStart([&] {
            paintLines(nullptr);
            linesPainted.release();
        });
    // The backdrop is opaque: kept without an alpha channel, it is laid below as a plain copy.
    keep(backdrop_, backdropKey_, std::move(keys.backdrop), pixels, dpr, font, direction,
         QImage::Format_RGB32,
         [&](QPainter& g) { frame.drawFloor(g, size, Part::backdrop, done, context); });
    keep(marks_, marksKey_, std::move(keys.marks), pixels, dpr, font, direction,
         QImage::Format_ARGB32_Premultiplied,
         [&](QPainter& g) { frame.drawFloor(g, size, Part::marks, done, context); });
    if (linesBeside)
        linesPainted.acquire();
    else
        paintLines(done);
    // Opaque: laid on the target as a plain copy.
    if (floor_.size() != pixels) floor_ = QImage(pixels, QImage::Format_RGB32);
    floor_.setDevicePixelRatio(dpr);
    QPainter f(&floor_);
    f.setCompositionMode(QPainter::CompositionMode_Source);
    f.drawImage(QPointF(0, 0), backdrop_);
    f.setCompositionMode(QPainter::CompositionMode_SourceOver);
    f.setFont(font);
    f.setLayoutDirection(direction);
    frame.drawFloor(f, size, Part::walls, done, context);
    f.drawImage(QPointF(0, 0), lines_);
    frame.drawFloor(f, size, Part::words, done, context);
    f.drawImage(QPointF(0, 0), marks_);
    frame.drawFloor(f, size, Part::letters, done, context);
    f.end();
    wallsKey_ = std::move(keys.walls);
    ++painted_;
}

}  // namespace ondrel
