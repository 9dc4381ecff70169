#include "app/views/kit/interaction.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace ondrel {

namespace {

QColor mix(const QColor& a, const QColor& b, double t) {
    auto lerp = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                            lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

}  // namespace

void clickable(QWidget* widget, bool active) {
    if (active) widget->setCursor(Qt::PointingHandCursor);
}

void grabbable(QWidget* widget) {
    widget->setCursor(Qt::OpenHandCursor);
}

void horizontalScrub(QWidget* widget) {
    widget->setCursor(Qt::SplitHCursor);
}

HoverFill::HoverFill(QWidget* widget, QColor base, QColor hover)
    : QObject(widget), widget_(widget), base_(base), hover_(hover) {
    widget->setAttribute(Qt::WA_Hover);
    widget->installEventFilter(this);
    fade_ = Fade{0, 0, 0, 0, 0, false};
}

HoverFill::~HoverFill() {
    FrameClock::shared().unsubscribe(this);
}

void HoverFill::setColors(QColor base, QColor hover) {
    base_ = base;
    hover_ = hover;
    widget_->update();
}

QColor HoverFill::color() const {
    return mix(base_, hover_, fade_.at(FrameClock::shared().now()));
}

void HoverFill::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    FrameClock& clock = FrameClock::shared();
    const double now = clock.now();
    fade_ = Fade{fade_.at(now), hovering ? 1.0 : 0.0, now, 0, Motion::animationsOn() ? 0.18 : 0.0,
                 false};
    widget_->update();
    if (!Motion::animationsOn()) return;
    clock.subscribe(this, [this](double t) {
        widget_->update();
        if (fade_.done(t)) FrameClock::shared().unsubscribe(this);
    });
}

bool HoverFill::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::Enter:
            setHovering(true);
            break;
        case QEvent::HoverLeave:
        case QEvent::Leave:
            setHovering(false);
            break;
        case QEvent::Hide:
            // Nobody sees a hidden fill fade: it goes at once, taking no frames.
            hovering_ = false;
            fade_ = Fade{0, 0, 0, 0, 0, false};
            FrameClock::shared().unsubscribe(this);
            break;
        default:
            break;
    }
    return false;
}

RightClickCatcher::RightClickCatcher(QWidget* control, std::function<void()> action)
    : QObject(control), action_(std::move(action)) {
    control->installEventFilter(this);
    control->setContextMenuPolicy(Qt::PreventContextMenu);
}

bool RightClickCatcher::eventFilter(QObject*, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const bool right = mouse->button() == Qt::RightButton || mouse->buttons() == Qt::RightButton;
    const bool controlClick =
        (mouse->button() == Qt::LeftButton || mouse->buttons().testFlag(Qt::LeftButton)) &&
        mouse->modifiers().testFlag(Qt::ControlModifier);
    if (!right && !controlClick) return false;
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && action_)
        action_();
    return true;  // the control beneath never sees it
}

DoubleClickCatcher::DoubleClickCatcher(QWidget* control, std::function<void()> action)
    : QObject(control), action_(std::move(action)) {
    control->installEventFilter(this);
}

bool DoubleClickCatcher::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        swallowRelease_ = true;
        if (action_) action_();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && swallowRelease_) {
        swallowRelease_ = false;
        return true;
    }
    return false;
}

}  // namespace ondrel
