#pragma once
// The floor under the speakers kept as a picture between frames: the backdrop (the same for
// every frame of a size), and over it the seat glow, the walls, the lines drawn on the floor,
// its words, the marks over them and the stage's letters. The picture is painted again only
// when what it shows changed (a part's floor key, the size, the pixel ratio), so a frame in
// which only speakers or a test sound move lays the floor as one opaque copy.
// The marks are kept as a clear picture of their own, which may be painted on another thread
// beside the rest. While the camera moves every other part changes on every frame: they are
// painted straight onto the floor. Else the backdrop with the glow and the lines are kept apart
// from the walls, the words and the letters, which follow a speaker dragged past them and a ring
// it snaps to, and the floor is made anew from the kept pictures.
// Laid from the main thread, or from a thread of Qt's pool while the main thread waits (see
// stage_frame.h); its pictures are painted on threads of that pool.

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <functional>

#include "stagekit/paint/stage_painter.h"

namespace ondrel {

class StageFloor {
  public:
    // Lays the floor of `frame` at `size` with `p`, painting whatever part of it changed first;
    // answers whether it painted the floor anew. `p` draws on a device of the given pixel ratio
    // with no transform of its own. `done` hears of each layer painted (on the thread that
    // paints them, while this one waits). `marksPainted`, when given, is called where the marks
    // are needed and returns once paintMarks() has run for this frame (here or elsewhere); else
    // the marks are painted here.
    bool lay(QPainter& p, const StagePainter& frame, QSizeF size, qreal pixelRatio,
             StagePainter::LayerDone done = nullptr, void* context = nullptr,
             const std::function<void()>& marksPainted = {});
    // Paints the marks of `frame` into their picture if they changed. May run on another thread
    // beside lay() for the same frame, size and pixel ratio, and nothing else of this floor.
    void paintMarks(const StagePainter& frame, QSizeF size, qreal pixelRatio);
    // The floor as last laid (empty before the first frame).
    const QImage& picture() const { return floor_; }
    // Times the floor was painted anew.
    int painted() const { return painted_; }

  private:
    // What each picture shows, as bytes (see StagePainter::floorKey).
    struct Keys {
        QByteArray glowed;  // the seat glow over the backdrop
        QByteArray lines;
        QByteArray marks;
        QByteArray walls;  // and the words and the letters
    };
    void paintStraight(const StagePainter& frame, QSizeF size, const QFont& font,
                       Qt::LayoutDirection direction, const QByteArray& glowKey,
                       const std::function<void()>& marksPainted, StagePainter::LayerDone done,
                       void* context);
    void paintFromLayers(const StagePainter& frame, QSizeF size, qreal pixelRatio,
                         const QFont& font, Qt::LayoutDirection direction, Keys keys,
                         const std::function<void()>& marksPainted, StagePainter::LayerDone done,
                         void* context);
    // Lays the marks' picture over the floor `f` paints.
    void layMarks(QPainter& f) const;
    // Makes the backdrop anew for another size or pixel ratio.
    void keepBackdrop(const StagePainter& frame, QSizeF size, qreal pixelRatio,
                      StagePainter::LayerDone done, void* context);

    QImage backdrop_;
    QImage glowed_;
    QImage lines_;
    QImage marks_;
    QImage floor_;
    QByteArray backdropKey_;
    QByteArray glowedKey_;
    QByteArray linesKey_;
    QByteArray marksKey_;
    QRect marksDrawn_;     // where the marks' picture is not clear, pixels
    QRectF marksBounds_;   // the same, points, with a point round it
    QByteArray shownKey_;  // every part the floor shows
    int painted_ = 0;
};

}  // namespace ondrel
