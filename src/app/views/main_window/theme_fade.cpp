#include "app/views/main_window/theme_fade.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "uikit/motion.h"

namespace ondrel {

double ThemeFade::eased(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

ThemeFade::ThemeFade(QWidget* window, QImage before) : QWidget(window), before_(std::move(before)) {
    setObjectName(QStringLiteral("themeFade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window->rect());
    raise();
    show();
    start_ = FrameClock::shared().now();
    FrameClock::shared().subscribe(this, [this](double now) {
        shown_ = 1 - eased((now - start_) / seconds);
        update();
        if (shown_ <= 0) {
            FrameClock::shared().unsubscribe(this);
            hide();
            deleteLater();
        }
    });
}

ThemeFade::~ThemeFade() {
    FrameClock::shared().unsubscribe(this);
}

void ThemeFade::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(shown_);
    painter.drawImage(QRectF(rect()), before_);
}

}  // namespace ondrel
