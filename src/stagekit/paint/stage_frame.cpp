#include "stagekit/paint/stage_frame.h"

#include "stagekit/paint/pool_painting.h"

namespace ondrel {

bool paintStageFrame(QPainter& p, StageFloor& floor, const StagePainter& frame, QSizeF size,
                     qreal dpr, StagePainter::LayerDone done, void* context) {
    bool again = false;
    paintOnPoolThread([&] {
        again = floor.lay(p, frame, size, dpr, done, context);
        if (done) done(context, "floor laid");
        frame.drawOver(p, size, done, context);
    });
    return again;
}

}  // namespace ondrel
