#include "app/views/visualisers/visualiser_view.h"

#include "uikit/motion.h"

namespace ondrel {

VisualiserView::VisualiserView(bool slowWhenStopped, QWidget* parent)
    : QWidget(parent), slowWhenStopped_(slowWhenStopped) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    now_ = FrameClock::shared().now();
}

VisualiserView::~VisualiserView() {
    FrameClock::shared().unsubscribe(this);
}

void VisualiserView::setLayers(std::vector<WaveLayer> layers) {
    layers_ = std::move(layers);
}

void VisualiserView::setRunning(bool running) {
    running_ = running;
}

void VisualiserView::showEvent(QShowEvent*) {
    now_ = FrameClock::shared().now();
    FrameClock::shared().subscribe(
        this, [this](double now) { tick(now); }, this);
}

void VisualiserView::hideEvent(QHideEvent*) {
    FrameClock::shared().unsubscribe(this);
}

void VisualiserView::tick(double now) {
    if (!isVisible() || window()->isMinimized()) return;
    const long tick = ticks_++;
    if (slowWhenStopped_ && !running_ && tick % 6 != 0) return;
    now_ = now;
    if (!frameChanges(now)) return;
    ++frames_;
    frameTaken();
}

}  // namespace ondrel
