#include "stagekit/view/scroll_zoom.h"

#include <QApplication>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "stagekit/model/stage_model.h"

namespace ondrel::ScrollZoom {

double delta(const QWheelEvent& event) {
    if (!event.pixelDelta().isNull()) return event.pixelDelta().y();
    return event.angleDelta().y() / 120.0 * 10;
}

double zoomed(double zoom, double dy) {
    const double z = std::exp(dy * 0.0015) * zoom;
    if (!std::isfinite(z)) return zoom;
    // At least, then at most.
    return std::min(std::max(z, least), most);
}

Watch::Watch(QWidget* stage, StageModel* (*model)(QWidget*))
    : QObject(stage), stage_(stage), model_(model) {
    stage->installEventFilter(this);
    install(stage->isVisible());
}

Watch::~Watch() {
    install(false);
}

void Watch::install(bool on) {
    if (on == installed_ || !qApp) return;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    installed_ = on;
}

bool Watch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == stage_) {
        if (event->type() == QEvent::Show) install(true);
        if (event->type() == QEvent::Hide) install(false);
        return false;
    }
    if (event->type() != QEvent::Wheel || !stage_ || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget != stage_ && !stage_->isAncestorOf(widget)) return false;
    StageModel* model = model_(stage_);
    if (!model) return false;
    const double zoom = zoomed(model->zoom(), delta(*static_cast<QWheelEvent*>(event)));
    if (zoom != model->zoom()) model->setZoom(zoom);
    event->accept();
    return true;
}

}  // namespace ondrel::ScrollZoom
