#include "stagekit/paint/stage_floor.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <functional>

namespace ondrel {

namespace {

// Paints `draw` into `image` (made anew only for another size) when `key` changed.
void keep(QImage& image, QByteArray& kept, QByteArray key, QSize pixels, qreal dpr,
          const QFont& font, Qt::LayoutDirection direction,
          const std::function<void(QPainter&)>& draw) {
    if (image.size() == pixels && key == kept) return;
    if (image.size() != pixels) image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.setLayoutDirection(direction);
    draw(p);
    p.end();
    kept = std::move(key);
}

// Qt's raster engine hands the spans of each fill or stroke, a few hundred at a time, to its
// thread pool and waits for them: for the floor's many long thin lines the handing over costs as
// much as the drawing (a floor painted anew took 8-10 ms, 4.5-5 ms painted on one thread of
// that pool, where the engine draws at once). The calling thread waits meanwhile, so the floor
// is still painted one thing at a time and only into the floor's own pictures.
void onPoolThread(const std::function<void()>& paint) {
    QThreadPool* pool = QThreadPool::globalInstance();  // none once the process is ending
    if (!pool || pool->contains(QThread::currentThread()) || pool->maxThreadCount() < 1) {
        paint();
        return;
    }
    QSemaphore done;
    pool->start([&] {
        paint();
        done.release();
    });
    done.acquire();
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
        onPoolThread(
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
    keep(backdrop_, backdropKey_, std::move(keys.backdrop), pixels, dpr, font, direction,
         [&](QPainter& g) { frame.drawFloor(g, size, Part::backdrop, done, context); });
    keep(lines_, linesKey_, std::move(keys.lines), pixels, dpr, font, direction,
         [&](QPainter& g) { frame.drawFloor(g, size, Part::lines, done, context); });
    keep(marks_, marksKey_, std::move(keys.marks), pixels, dpr, font, direction,
         [&](QPainter& g) { frame.drawFloor(g, size, Part::marks, done, context); });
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
