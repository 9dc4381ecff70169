#include "stagekit/paint/stage_floor.h"

#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>

#include "stagekit/paint/pool_painting.h"

namespace ondrel {

namespace {

using Part = StagePainter::FloorPart;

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

// The least rectangle that holds every pixel of `image` (premultiplied) that is not clear.
QRect drawnArea(const QImage& image) {
    const int width = image.width();
    int top = -1, bottom = -1, left = width, right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        quint32 any = 0;  // a plain pass over the row first: the most of them are clear
        for (int x = 0; x < width; ++x) any |= row[x];
        if (any == 0) continue;
        int first = 0;
        while (row[first] == 0) ++first;
        int last = width - 1;
        while (row[last] == 0) --last;
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QByteArray bytesOf(qreal value) {
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

bool StageFloor::lay(QPainter& p, const StagePainter& frame, QSizeF size, qreal dpr,
                     StagePainter::LayerDone done, void* context,
                     const std::function<void()>& marksPainted) {
    const QSize pixels = (size * dpr).toSize();
    const QByteArray dprKey = bytesOf(dpr);
    Keys keys{frame.floorKey(size, Part::glow) + dprKey, frame.floorKey(size, Part::lines) + dprKey,
              frame.floorKey(size, Part::marks) + dprKey,
              frame.floorKey(size, Part::walls) + frame.floorKey(size, Part::words) +
                  frame.floorKey(size, Part::letters)};
    QByteArray shown = keys.glowed + keys.lines + keys.marks + keys.walls;
    const bool again = shown != shownKey_ || floor_.size() != pixels;
    if (again) {
        const QFont font = p.font();
        const Qt::LayoutDirection direction = p.layoutDirection();
        const std::function<void()> marks =
            marksPainted ? marksPainted : [&] { paintMarks(frame, size, dpr); };
        paintOnPoolThread([&] {
            keepBackdrop(frame, size, dpr, done, context);
            if (floor_.size() != pixels) floor_ = QImage(pixels, QImage::Format_RGB32);
            floor_.setDevicePixelRatio(dpr);
            if (frame.cameraMoving)
                paintStraight(frame, size, font, direction, keys.glowed, marks, done, context);
            else
                paintFromLayers(frame, size, dpr, font, direction, std::move(keys), marks, done,
                                context);
        });
        shownKey_ = std::move(shown);
        ++painted_;
    } else if (marksPainted) {
        marksPainted();  // nothing to do, but it may have been started
    }
    p.drawImage(QPointF(0, 0), floor_);
    return again;
}

void StageFloor::paintMarks(const StagePainter& frame, QSizeF size, qreal dpr) {
    QByteArray key = frame.floorKey(size, Part::marks) + bytesOf(dpr);
    const QSize pixels = (size * dpr).toSize();
    if (marks_.size() == pixels && key == marksKey_) return;
    if (marks_.size() != pixels) {
        marks_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        marks_.fill(Qt::transparent);
    } else if (!marksDrawn_.isEmpty()) {
        // Clear already but where the last marks lay.
        QPainter clear(&marks_);
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        clear.fillRect(marksDrawn_, Qt::transparent);
    }
    marks_.setDevicePixelRatio(dpr);
    QPainter g(&marks_);
    frame.drawFloor(g, size, Part::marks);
    g.end();
    marksKey_ = std::move(key);
    // They lie round the seat: laid over the floor only where they are, as clear pixels laid
    // over it change nothing.
    marksDrawn_ = drawnArea(marks_);
    marksBounds_ = marksDrawn_.isEmpty() ? QRectF()
                                         : QRectF(QPointF(marksDrawn_.topLeft()) / dpr,
                                                  QSizeF(marksDrawn_.size()) / dpr)
                                               .adjusted(-1, -1, 1, 1);
}

void StageFloor::layMarks(QPainter& f) const {
    if (marksBounds_.isEmpty()) return;
    f.save();
    f.setClipRect(marksBounds_);
    f.drawImage(QPointF(0, 0), marks_);
    f.restore();
}

void StageFloor::keepBackdrop(const StagePainter& frame, QSizeF size, qreal dpr,
                              StagePainter::LayerDone done, void* context) {
    // Opaque: kept without an alpha channel, it is laid below as a plain copy.
    keep(backdrop_, backdropKey_, frame.floorKey(size, Part::backdrop) + bytesOf(dpr),
         (size * dpr).toSize(), dpr, QFont(), Qt::LeftToRight, QImage::Format_RGB32,
         [&](QPainter& g) { frame.drawFloor(g, size, Part::backdrop, done, context); });
}

void StageFloor::paintStraight(const StagePainter& frame, QSizeF size, const QFont& font,
                               Qt::LayoutDirection direction, const QByteArray& glowKey,
                               const std::function<void()>& marksPainted,
                               StagePainter::LayerDone done, void* context) {
    // Drawn straight onto the opaque floor, with little to lay over it afterwards: laying a
    // kept clear picture costs a pass over every pixel. The glow is kept with the backdrop when
    // it stays (a zoom).
    QPainter f(&floor_);
    f.setFont(font);
    f.setLayoutDirection(direction);
    f.setCompositionMode(QPainter::CompositionMode_Source);
    const bool glowKept = glowKey == glowedKey_ && glowed_.size() == floor_.size();
    f.drawImage(QPointF(0, 0), glowKept ? glowed_ : backdrop_);
    f.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!glowKept) frame.drawFloor(f, size, Part::glow, done, context);
    for (const Part part : {Part::walls, Part::lines, Part::words})
        frame.drawFloor(f, size, part, done, context);
    marksPainted();
    if (done) done(context, "marks ready");
    layMarks(f);
    frame.drawFloor(f, size, Part::letters, done, context);
}

void StageFloor::paintFromLayers(const StagePainter& frame, QSizeF size, qreal dpr,
                                 const QFont& font, Qt::LayoutDirection direction, Keys keys,
                                 const std::function<void()>& marksPainted,
                                 StagePainter::LayerDone done, void* context) {
    // The words go on the opaque floor between the lines and the marks, and the stage's
    // letters over the marks (text keeps its look only there).
    const QSize pixels = (size * dpr).toSize();
    const auto paintLines = [&](StagePainter::LayerDone heard) {
        keep(lines_, linesKey_, std::move(keys.lines), pixels, dpr, font, direction,
             QImage::Format_ARGB32_Premultiplied,
             [&](QPainter& g) { frame.drawFloor(g, size, Part::lines, heard, context); });
    };
    // The lines (the most of the floor's drawing) are painted on another thread of the pool
    // beside the glow and the marks, into their own picture; unsplit there, as the layers told
    // of come from this thread.
    QSemaphore linesPainted;
    QThreadPool* pool = QThreadPool::globalInstance();
    const bool linesBeside =
        pool && (lines_.size() != pixels || keys.lines != linesKey_) && pool->tryStart([&] {
            paintLines(nullptr);
            linesPainted.release();
        });
    keep(glowed_, glowedKey_, std::move(keys.glowed), pixels, dpr, font, direction,
         QImage::Format_RGB32, [&](QPainter& g) {
             g.setCompositionMode(QPainter::CompositionMode_Source);
             g.drawImage(QPointF(0, 0), backdrop_);
             g.setCompositionMode(QPainter::CompositionMode_SourceOver);
             frame.drawFloor(g, size, Part::glow, done, context);
         });
    marksPainted();
    if (done) done(context, "marks ready");
    if (linesBeside)
        linesPainted.acquire();
    else
        paintLines(done);
    QPainter f(&floor_);
    f.setCompositionMode(QPainter::CompositionMode_Source);
    f.drawImage(QPointF(0, 0), glowed_);
    f.setCompositionMode(QPainter::CompositionMode_SourceOver);
    f.setFont(font);
    f.setLayoutDirection(direction);
    frame.drawFloor(f, size, Part::walls, done, context);
    f.drawImage(QPointF(0, 0), lines_);
    frame.drawFloor(f, size, Part::words, done, context);
    layMarks(f);
    frame.drawFloor(f, size, Part::letters, done, context);
}

}  // namespace ondrel
