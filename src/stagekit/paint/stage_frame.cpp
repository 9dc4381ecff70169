#include "stagekit/paint/stage_frame.h"

#include <QSemaphore>
#include <QThreadPool>

#include "stagekit/paint/pool_painting.h"

namespace ondrel {

bool paintStageFrame(QPainter& p, StageFloor& floor, const StagePainter& frame, QSizeF size,
                     qreal dpr, StagePainter::LayerDone done, void* context) {
    bool again = false;
    paintOnPoolThread([&] {
        // While the camera moves every speaker stands somewhere new (and the floor is painted
        // anew): their halos and bodies are drawn on another thread of the pool beside the floor.
        StagePainter::MadeSpeakers made;
        QSemaphore speakersMade;
        QThreadPool* pool = QThreadPool::globalInstance();
        const bool beside = frame.cameraMoving && pool && pool->tryStart([&] {
            made = frame.speakerPictures(size, dpr);
            speakersMade.release();
        });
        again = floor.lay(p, frame, size, dpr, done, context);
        if (done) done(context, "floor laid");
        if (beside) speakersMade.acquire();
        frame.drawOver(p, size, done, context, beside ? &made : nullptr);
    });
    return again;
}

}  // namespace ondrel
