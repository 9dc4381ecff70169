#pragma once
// Motion shared by every kit control: the switch that puts every animation at its end
// (ONDREL_ANIMATIONS=off), the kit values other views read, one spring integrator, ease-out
// fades, and one frame clock at the display's pace that runs only while something on screen
// needs it and gives everything one monotonic timestamp. Main thread.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>

class QWidget;

namespace ondrel {

namespace Motion {
// False when ONDREL_ANIMATIONS is "off": every animation jumps to its end.
bool animationsOn();
}  // namespace Motion

// Accessibility preferences the views read; off by default (reduce motion is on while
// animations are off). Tests set them.
struct KitValues {
    bool reduceMotion = false;
    bool reduceTransparency = false;
    bool increasedContrast = false;
    bool largerType = false;
};
KitValues& kitValues();

// A damped spring toward a target, set by its response (s) and damping fraction,
// unit mass. step() integrates with fourth-order Runge–Kutta in small pieces.
class Spring {
  public:
    Spring(double response, double damping) : response_(response), damping_(damping) {}
    void reset(double value) { value_ = target_ = value, velocity_ = 0; }
    void setTarget(double target) { target_ = target; }
    // Another response and damping from here on, keeping where it is and how fast it moves.
    void retune(double response, double damping) { response_ = response, damping_ = damping; }
    void step(double seconds);
    double value() const { return value_; }
    double target() const { return target_; }
    bool settled() const;

  private:
    double response_;
    double damping_;
    double value_ = 0;
    double velocity_ = 0;
    double target_ = 0;
};

// An ease-out (or linear) move from one value to another over a duration, evaluated at frame
// times.
struct Fade {
    double from = 0;
    double to = 0;
    double start = 0;     // frame-clock seconds
    double delay = 0;     // seconds before it starts moving
    double duration = 0;  // seconds; 0 jumps
    bool linear = false;
    double at(double now) const;
    bool done(double now) const { return now >= start + delay + duration; }
};

// A value that eases to each new target over a duration and repaints its widget on the frame
// clock while it moves; with animations off it jumps. Main thread.
class Tween {
  public:
    Tween(QWidget* widget, double value, double duration, bool linear = false);
    ~Tween();
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;
    void setTarget(double target);
    void setTarget(double target, double duration);
    double value() const;
    double target() const { return fade_.to; }
    // Puts the value at its target at once and stops its frames (a view that is hidden).
    void finish();
    // Also called on every frame of a move (after the widget's repaint is asked for).
    void setOnFrame(std::function<void()> onFrame) { onFrame_ = std::move(onFrame); }

  private:
    QWidget* widget_;
    std::function<void()> onFrame_;
    double duration_;
    bool linear_;
    Fade fade_;
};

// The one frame clock, at the display's pace. Subscribers are called with the same timestamp on
// every tick while at least one is subscribed; the timer stops with the last. A subscriber that
// names the view it paints is left out while that view is not on screen (hidden, its window
// minimised or unmapped), and the timer stops while no subscriber is left to tick: a window
// nobody sees takes no frames. Tests switch it to manual time and advance it frame by frame.
class FrameClock : public QObject {
  public:
    using Tick = std::function<void(double now)>;
    static FrameClock& shared();

    // Seconds on the monotonic clock since the clock's reference instant.
    double now() const;
    void subscribe(const void* owner, Tick tick, const QWidget* view = nullptr);
    void unsubscribe(const void* owner);
    bool subscribed(const void* owner) const {
        auto found = ticks_.find(owner);
        return found != ticks_.end() && found->second.tick;
    }
    // True while some subscriber takes frames.
    bool running() const { return timer_.isActive() || (manual_ && !ticks_.empty()); }
    size_t subscribers() const { return ticks_.size(); }
    // Whether `view` can be seen: shown, in a window that is exposed and not minimised.
    static bool onScreen(const QWidget* view);

    // Manual time: now() stands still until advance() moves it in 1/60 s frames, which reach
    // every subscriber whether its view is on screen or not.
    void setManual(bool manual, double start = 0);
    void advance(double seconds);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Subscriber {
        Tick tick;
        QPointer<const QWidget> view;
        bool followsView = false;
    };
    FrameClock();
    void tick();
    bool takesFrames(const Subscriber& subscriber) const;
    bool anyOnScreen() const;
    // Starts or stops the timer for the subscribers there are and what can be seen of them.
    void follow();

    QTimer timer_;
    std::map<const void*, Subscriber> ticks_;
    bool manual_ = false;
    double manualNow_ = 0;
    bool ticking_ = false;
    bool filtering_ = false;
};

}  // namespace ondrel
