#pragma once
// The floor under the speakers kept as pictures between frames: its backdrop, the lines drawn
// on it, the marks over its words, and all of them with the walls, the words and the stage's
// letters in their places. Each picture is
// made again only when what it shows changed (its part's floor key, the size, the pixel ratio),
// so a frame in which only speakers, marks or a test sound move lays the floor as one opaque
// copy. Main thread.

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSizeF>

#include "stagekit/paint/stage_painter.h"

namespace ondrel {

class StageFloor {
  public:
    // Lays the floor of `frame` at `size` with `p`, painting whatever part of it changed first;
    // answers whether it painted the floor anew. `p` draws on a device of the given pixel ratio
    // with no transform of its own.
    bool lay(QPainter& p, const StagePainter& frame, QSizeF size, qreal pixelRatio);
    // The floor as last laid (empty before the first frame).
    const QImage& picture() const { return floor_; }
    // Times the floor was painted anew.
    int painted() const { return painted_; }

  private:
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
