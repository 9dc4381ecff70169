#include "app/views/kit/wheel_hub.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>

namespace ondrel {

bool wheelCovered(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget())
        if (w->property("wheelCovered").toBool()) return true;
    return false;
}

void setWheelCovered(QWidget* widget, bool covered) {
    widget->setProperty("wheelCovered", covered);
    if (!covered) return;
    // A turn in progress under a new sheet ends at once.
    WheelHub::shared().finishUnder(widget);
}

WheelCatcher::WheelCatcher(QWidget* control) : QObject(control), widget_(control) {
    idle_.setSingleShot(true);
    idle_.setInterval(idleMs);
    connect(&idle_, &QTimer::timeout, this, [this] { finish(); });
    control->installEventFilter(this);
    WheelHub::shared().add(this);
}

WheelCatcher::~WheelCatcher() {
    WheelHub::shared().remove(this);
}

bool WheelCatcher::active() const {
    return widget_ != nullptr && widget_->isEnabled() && widget_->isVisible() &&
           !wheelCovered(widget_);
}

void WheelCatcher::apply(double steps, bool shift) {
    if (!active()) return;
    turner_.apply(control_, steps, shift);
    idle_.start();
}

void WheelCatcher::finish() {
    idle_.stop();
    turner_.finish(control_);
}

bool WheelCatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_) {
        switch (event->type()) {
            case QEvent::EnabledChange:
                if (!widget_->isEnabled()) finish();
                break;
            case QEvent::Hide:
            case QEvent::ParentChange:
                finish();
                break;
            default:
                break;
        }
    }
    return false;
}

WheelHub& WheelHub::shared() {
    static WheelHub* hub = new WheelHub;  // lives for the process
    return *hub;
}

void WheelHub::add(WheelCatcher* catcher) {
    catchers_.push_back(catcher);
    if (!installed_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
        installed_ = true;
    }
}

void WheelHub::finishUnder(const QWidget* root) {
    for (WheelCatcher* catcher : catchers_)
        if (catcher->widget() != nullptr &&
            (catcher->widget() == root || root->isAncestorOf(catcher->widget())))
            catcher->finish();
}

void WheelHub::remove(WheelCatcher* catcher) {
    catchers_.erase(std::remove(catchers_.begin(), catchers_.end(), catcher), catchers_.end());
    if (catchers_.empty() && installed_) {
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::instance()->removeEventFilter(this);
        installed_ = false;
    }
}

WheelInput WheelHub::read(const QWheelEvent& event, WheelInput::Phase previous) {
    using Phase = WheelInput::Phase;
    WheelInput input;
    switch (event.phase()) {
        case Qt::NoScrollPhase:
            input.phase = Phase::none;
            break;
        case Qt::ScrollBegin:
            input.phase = Phase::began;
            break;
        case Qt::ScrollUpdate:
            input.phase = Phase::changed;
            break;
        case Qt::ScrollMomentum:
            input.phase = Phase::momentum;
            break;
        case Qt::ScrollEnd:
            // The end that follows coasting ends the momentum, not the gesture.
            input.phase = previous == Phase::momentum ? Phase::momentumEnded : Phase::ended;
            break;
    }
    input.precise = !event.pixelDelta().isNull();
    if (input.precise) {
        input.deltaX = event.pixelDelta().x();
        input.deltaY = event.pixelDelta().y();
    } else {
        input.deltaX = event.angleDelta().x() / 120.0;
        input.deltaY = event.angleDelta().y() / 120.0;
    }
    // Deltas of natural scrolling come inverted; routing turns them back so that a positive
    // delta always means away from the user.
    input.inverted = event.inverted();
    input.shift = event.modifiers().testFlag(Qt::ShiftModifier);
    input.time = double(event.timestamp()) / 1000.0;
    return input;
}

bool WheelHub::eventFilter(QObject* watched, QEvent* event) {
    // A wheel event first reaches the window, before any widget: route it there, once.
    if (event->type() != QEvent::Wheel || !watched->isWindowType()) return false;
    return route(*static_cast<QWheelEvent*>(event));
}

namespace {

// Whether a scroll area that does not hold the catcher lies over `global` (a list in a popover,
// an overlay panel): the control beneath it must not turn.
bool floatedOver(const QWidget* catcher, QPoint global) {
    QWidget* top = QApplication::widgetAt(global);
    for (QWidget* w = top; w != nullptr; w = w->parentWidget()) {
        if (w == catcher) return false;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            if (!area->isAncestorOf(catcher)) return true;
        if (w->isWindow()) return false;
    }
    return false;
}

}  // namespace

WheelCatcher* WheelHub::hit(const QWheelEvent& event) const {
    const QPoint global = event.globalPosition().toPoint();
    for (WheelCatcher* catcher : catchers_) {
        QWidget* widget = catcher->widget();
        if (widget == nullptr || !catcher->active()) continue;
        if (!widget->window()->isVisible()) continue;
        const QRect visible = widget->visibleRegion().boundingRect();
        if (!visible.contains(widget->mapFromGlobal(global))) continue;
        if (QApplication::widgetAt(global) == nullptr) continue;
        if (QApplication::widgetAt(global)->window() != widget->window()) continue;
        if (floatedOver(widget, global)) continue;
        return catcher;
    }
    return nullptr;
}

bool WheelHub::route(QWheelEvent& event) {
    const WheelInput input = read(event, lastPhase_);
    lastPhase_ = input.phase;
    std::optional<WheelRouting::Hit> found;
    if (input.phase == WheelInput::Phase::none || input.phase == WheelInput::Phase::began) {
        if (WheelCatcher* catcher = hit(event))
            found = WheelRouting::Hit{catcher, catcher->control().shiftStep.has_value()};
    }
    const WheelRouting::Decision decision = routing_.route(input, found);
    if (decision.target != nullptr) {
        auto target = std::find(catchers_.begin(), catchers_.end(), decision.target);
        if (target != catchers_.end()) {
            WheelCatcher* catcher = *target;
            if (decision.steps != 0) catcher->apply(decision.steps, input.shift);
            if (decision.ends) catcher->finish();
        }
    }
    return decision.consumes;
}

}  // namespace ondrel
