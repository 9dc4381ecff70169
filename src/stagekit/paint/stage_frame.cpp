#include "stagekit/paint/stage_frame.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <optional>
#include <vector>

#include "stagekit/paint/pool_painting.h"

namespace ondrel {

bool paintStageFrame(QPainter& p, StageFloor& floor, const StagePainter& frame, QSizeF size,
                     qreal dpr, StagePainter::LayerDone done, void* context) {
    bool again = false;
    if (!frame.cameraMoving) {
        paintOnPoolThread([&] {
            again = floor.lay(p, frame, size, dpr, done, context);
            if (done) done(context, "floor laid");
            frame.drawOver(p, size, done, context);
        });
        return again;
    }
    // While the camera moves the floor is painted anew and every speaker stands somewhere new:
    // the floor's marks and the speakers' halos and bodies are painted on other threads of the
    // pool beside the rest of the floor. Each picture goes to whichever thread comes to it first,
    // and the thread painting the frame takes what is left when it needs it, so a helper that
    // starts late delays nothing.
    std::atomic<bool> marksTaken{false};
    QSemaphore marksDone;
    const auto takeMarks = [&] {
        if (marksTaken.exchange(true)) return;
        floor.paintMarks(frame, size, dpr);
        marksDone.release();
    };
    const std::vector<StagePainter::Item> items = frame.placeItems(size);
    std::vector<std::optional<StagePainter::SpeakerPictures>> pictures(items.size());
    std::atomic<size_t> next{0};
    QSemaphore picturesMade;
    const auto makeLeft = [&] {
        for (size_t i = next++; i < items.size(); i = next++) {
            pictures[i] = frame.speakerPictures(items[i], dpr);
            picturesMade.release();
        }
    };
    const auto paintFrame = [&] {
        again = floor.lay(p, frame, size, dpr, done, context, [&] {
            takeMarks();
            marksDone.acquire();
            marksDone.release();
        });
        if (done) done(context, "floor laid");
        makeLeft();
        picturesMade.acquire(int(items.size()));
        StagePainter::MadeSpeakers made;
        for (size_t i = 0; i < items.size(); ++i)
            if (pictures[i]) made[items[i].speaker.id] = std::move(*pictures[i]);
        frame.drawOver(p, size, done, context, &made);
    };
    // The frame's own thread is started first: it waits for nothing, the helpers' work is
    // needed only later. Painted here when this is a thread of the pool already (see
    // paintOnPoolThread).
    QThreadPool* pool = QThreadPool::globalInstance();
    const bool here =
        !pool || pool->contains(QThread::currentThread()) || pool->maxThreadCount() < 1;
    QSemaphore framePainted;
    if (!here)
        pool->start([&] {
            paintFrame();
            framePainted.release();
        });
    // Two helpers: the marks and the first speakers, and the other speakers beside them.
    constexpr int helpers = 2;
    QSemaphore helperDone;
    int helped = 0;
    for (int h = 0; h < helpers && pool; ++h)
        helped += pool->tryStart([&] {
            takeMarks();
            makeLeft();
            helperDone.release();
        });
    if (here)
        paintFrame();
    else
        framePainted.acquire();
    helperDone.acquire(helped);
    return again;
}

}  // namespace ondrel
