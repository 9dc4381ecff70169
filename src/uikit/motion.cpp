#include "uikit/motion.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace ondrel {

bool Motion::animationsOn() {
    return qgetenv("ONDREL_ANIMATIONS") != "off";
}

KitValues& kitValues() {
    static KitValues values{!Motion::animationsOn(), false, false, false};
    return values;
}

void Spring::step(double seconds) {
    if (!(seconds > 0)) return;
    const double omega = 2 * M_PI / response_;
    const double stiffness = omega * omega;
    const double friction = 2 * damping_ * omega;
    auto accel = [&](double x, double v) { return -stiffness * (x - target_) - friction * v; };
    const int pieces = std::max(1, int(std::ceil(seconds / (1.0 / 480))));
    const double h = seconds / pieces;
    for (int i = 0; i < pieces; ++i) {
        const double x = value_, v = velocity_;
        const double k1x = v, k1v = accel(x, v);
        const double k2x = v + h / 2 * k1v, k2v = accel(x + h / 2 * k1x, v + h / 2 * k1v);
        const double k3x = v + h / 2 * k2v, k3v = accel(x + h / 2 * k2x, v + h / 2 * k2v);
        const double k4x = v + h * k3v, k4v = accel(x + h * k3x, v + h * k3v);
        value_ = x + h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
        velocity_ = v + h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
}

bool Spring::settled() const {
    const double scale = std::max(1.0, std::fabs(target_));
    return std::fabs(value_ - target_) < 1e-3 * scale && std::fabs(velocity_) < 1e-2 * scale;
}

double Fade::at(double now) const {
    if (duration <= 0 || now >= start + delay + duration) return to;
    const double t = std::max(0.0, now - start - delay) / duration;
    const double eased = linear ? t : 1 - (1 - t) * (1 - t);
    return from + (to - from) * eased;
}

Tween::Tween(QWidget* widget, double value, double duration, bool linear)
    : widget_(widget), duration_(duration), linear_(linear) {
    fade_ = Fade{value, value, 0, 0, 0, linear};
}

Tween::~Tween() {
    FrameClock::shared().unsubscribe(this);
}

void Tween::setTarget(double target) {
    setTarget(target, duration_);
}

void Tween::setTarget(double target, double duration) {
    if (target == fade_.to) return;
    FrameClock& clock = FrameClock::shared();
    const double now = clock.now();
    fade_ = Fade{fade_.at(now), target, now, 0, Motion::animationsOn() ? duration : 0.0, linear_};
    widget_->update();
    if (onFrame_) onFrame_();
    if (fade_.done(now)) return;
    clock.subscribe(this, [this](double t) {
        widget_->update();
        if (onFrame_) onFrame_();
        if (fade_.done(t)) FrameClock::shared().unsubscribe(this);
    });
}

void Tween::finish() {
    FrameClock::shared().unsubscribe(this);
    if (fade_.from == fade_.to && fade_.duration == 0) return;
    fade_ = Fade{fade_.to, fade_.to, 0, 0, 0, linear_};
    widget_->update();
    if (onFrame_) onFrame_();
}

double Tween::value() const {
    return fade_.at(FrameClock::shared().now());
}

FrameClock& FrameClock::shared() {
    static FrameClock* clock = new FrameClock;  // lives for the process, like the application
    return *clock;
}

namespace {

// One frame of the primary display (60 Hz where it does not say).
int frameMs() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double hz = screen ? screen->refreshRate() : 60;
    return std::clamp(static_cast<int>(std::lround(1000 / (hz >= 24 ? hz : 60))), 4, 42);
}

}  // namespace

FrameClock::FrameClock() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1000 / 60);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

double FrameClock::now() const {
    if (manual_) return manualNow_;
    static const auto reference = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - reference).count();
}

bool FrameClock::onScreen(const QWidget* view) {
    if (!view || !view->isVisible()) return false;
    const QWidget* top = view->window();
    if (top->isMinimized()) return false;
    const QWindow* handle = top->windowHandle();
    return handle && handle->isExposed();
}

// Frames advanced by hand reach every subscriber, on screen or not.
bool FrameClock::takesFrames(const Subscriber& subscriber) const {
    return subscriber.tick && (manual_ || !subscriber.followsView || onScreen(subscriber.view));
}

bool FrameClock::anyOnScreen() const {
    return std::any_of(ticks_.begin(), ticks_.end(),
                       [this](const auto& entry) { return takesFrames(entry.second); });
}

void FrameClock::follow() {
    if (manual_) return;
    if (!anyOnScreen()) {
        timer_.stop();
    } else if (!timer_.isActive()) {
        timer_.setInterval(frameMs());
        timer_.start();
    }
}

void FrameClock::subscribe(const void* owner, Tick tick, const QWidget* view) {
    ticks_[owner] = Subscriber{std::move(tick), view, view != nullptr};
    if (view && !filtering_ && QCoreApplication::instance()) {
        // Windows shown, exposed, minimised and hidden are seen here, to start and stop frames.
        QCoreApplication::instance()->installEventFilter(this);
        filtering_ = true;
    }
    follow();
}

void FrameClock::unsubscribe(const void* owner) {
    auto found = ticks_.find(owner);
    if (found == ticks_.end()) return;
    if (ticking_) {
        // The function may be the one running: drop it after the tick.
        found->second.tick = nullptr;
        return;
    }
    ticks_.erase(found);
    follow();
}

bool FrameClock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Expose:
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            if (!ticking_) follow();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void FrameClock::setManual(bool manual, double start) {
    manual_ = manual;
    manualNow_ = start;
    if (manual)
        timer_.stop();
    else
        follow();
}

void FrameClock::advance(double seconds) {
    const double end = manualNow_ + seconds;
    while (manualNow_ < end - 1e-9) {
        manualNow_ = std::min(end, manualNow_ + 1.0 / 60);
        tick();
    }
}

void FrameClock::tick() {
    const double t = now();
    // A tick may subscribe or unsubscribe: walk the owners present when it began.
    std::vector<const void*> owners;
    for (const auto& [owner, subscriber] : ticks_) {
        if (takesFrames(subscriber)) owners.push_back(owner);
    }
    ticking_ = true;
    for (const void* owner : owners) {
        auto found = ticks_.find(owner);
        if (found != ticks_.end() && found->second.tick) found->second.tick(t);
    }
    ticking_ = false;
    std::erase_if(ticks_, [](const auto& entry) { return !entry.second.tick; });
    follow();
}

}  // namespace ondrel
