#include "stagekit/paint/pool_painting.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

namespace ondrel {

void paintOnPoolThread(const std::function<void()>& paint) {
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

}  // namespace ondrel
