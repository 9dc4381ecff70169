#pragma once
// The floor under the speakers kept as pictures between frames: its backdrop, the lines drawn
// on it, the marks over its words, and all of them with the walls, the words and the stage's
// letters in their places. Each picture is made again only when what it shows changed (its
// part's floor key, the size, the pixel ratio), so a frame in which only speakers or a test
// sound move lays the floor as one opaque copy. Laid from the main thread, or from a thread of
// Qt's pool while the main thread waits (see stage_frame.h); its pictures are painted on threads
// of that pool.

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSizeF>

#include "stagekit/paint/stage_painter.h"

namespace ondrel {

class StageFloor {
  public:
    // Lays the floor of `frame` at `size` with `p`, painting whatever part of it changed first;
    // answers whether it painted the floor anew. `p` draws on a device of the given pixel ratio
    // with no transform of its own. `done` hears of each layer painted (on the thread that
    // paints them, while this one waits).
    bool lay(QPainter& p, const StagePainter& frame, QSizeF size, qreal pixelRatio,
             StagePainter::LayerDone done = nullptr, void* context = nullptr);
    // The floor as last laid (empty before the first frame).
    const QImage& picture() const { return floor_; }
    // Times the floor was painted anew.
    int painted() const { return painted_; }

  private:
    // What each picture shows, as bytes (see StagePainter::floorKey).
    struct Keys {
        QByteArray backdrop;
        QByteArray lines;
        QByteArray marks;
        QByteArray walls;  // and the words and the letters
    };
    // Paints the parts whose keys changed and makes the floor anew from them.
    void paint(const StagePainter& frame, QSizeF size, qreal pixelRatio, const QFont& font,
               Qt::LayoutDirection direction, Keys keys, StagePainter::LayerDone done,
               void* context);

    QImage backdrop_;
    QImage lines_;
    QImage marks_;
    QImage floor_;
    QByteArray backdropKey_;
    QByteArray linesKey_;
    QByteArray marksKey_;
    QByteArray wallsKey_;
    int painted_ = 0;
};

}  // namespace ondrel
