#pragma once
// One frame of the stage as the scene paints it: the floor laid from the pictures it keeps
// (painted anew where what it shows changed), then everything that stands over it. The whole
// frame is painted on a thread of Qt's pool while the caller waits (see pool_painting.h): the
// speakers' halos, rings and names, drawn anew on every frame while the camera moves, would
// otherwise be handed out to that pool a few hundred spans at a time. While the camera moves,
// the floor's marks and the speakers' halos and bodies are drawn on other threads of the pool
// beside the floor, each into a picture of its own. Main thread.

#include <QPainter>
#include <QSizeF>

#include "stagekit/paint/stage_floor.h"
#include "stagekit/paint/stage_painter.h"

namespace ondrel {

// Paints `frame` at `size` with `p` (on a device of the given pixel ratio, no transform of its
// own) over the floor `floor` keeps; answers whether the floor was painted anew. `done` hears of
// each layer painted, and of "floor laid", on the thread that paints them.
bool paintStageFrame(QPainter& p, StageFloor& floor, const StagePainter& frame, QSizeF size,
                     qreal pixelRatio, StagePainter::LayerDone done = nullptr,
                     void* context = nullptr);

}  // namespace ondrel
