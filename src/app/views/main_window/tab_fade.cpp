#include "app/views/main_window/tab_fade.h"

#include <QPainter>
#include <algorithm>

#include "app/views/kit/interaction.h"

namespace ondrel {

TabFade::TabFade(QWidget* area, QImage before)
    : QWidget(area), before_(std::move(before)), gone_(Animation::deskSwitch()) {
    setObjectName(QStringLiteral("tabFade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(area->rect());
    raise();
    show();
    gone_.reset(0);
    gone_.setTarget(1);
    double last = FrameClock::shared().now();
    FrameClock::shared().subscribe(this, [this, last](double now) mutable {
        gone_.step(now - last);
        last = now;
        update();
        if (gone_.settled() || shown() <= 0) {
            FrameClock::shared().unsubscribe(this);
            hide();
            deleteLater();
        }
    });
}

TabFade::~TabFade() {
    FrameClock::shared().unsubscribe(this);
}

double TabFade::shown() const {
    // The spring overshoots a little; the picture never shows more than whole or less than gone.
    return std::clamp(1 - gone_.value(), 0.0, 1.0);
}

void TabFade::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(shown());
    painter.drawImage(QRectF(rect()), before_);
}

}  // namespace ondrel
