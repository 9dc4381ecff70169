#pragma once
// The scroll wheel for the whole application: one event filter on the application sees every
// wheel event when it reaches a window, before any widget, and either gives it to the control
// under the pointer (consuming it) or lets it go on to the page. Controls take part through a
// WheelCatcher. A widget with the property "wheelCovered" set to true (a window while one of
// its sheets is open) covers every catcher inside it. Main thread.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "app/views/kit/wheel_routing.h"

class QWheelEvent;

namespace ondrel {

class WheelCatcher : public QObject {
  public:
    // Attaches to `control`, whose wheel turns `control()` as the control last set it.
    explicit WheelCatcher(QWidget* control);
    ~WheelCatcher() override;

    void setControl(WheelControl control) { control_ = std::move(control); }
    const WheelControl& control() const { return control_; }
    QWidget* widget() const { return widget_; }

    // Whether the wheel may turn the control now: enabled, visible and not covered.
    bool active() const;
    void apply(double steps, bool shift);
    // Ends the current turn at once (end() runs once when a turn was in progress).
    void finish();
    bool turning() const { return turner_.turning(); }

    // Seconds without a step after which a turn ends by itself.
    static constexpr int idleMs = 300;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> widget_;
    WheelControl control_;
    WheelTurner turner_;
    QTimer idle_;
};

class WheelHub : public QObject {
  public:
    static WheelHub& shared();

    void add(WheelCatcher* catcher);
    void remove(WheelCatcher* catcher);
    // Ends the turns of every catcher inside `root`.
    void finishUnder(const QWidget* root);
    bool installed() const { return installed_; }

    static WheelInput read(const QWheelEvent& event, WheelInput::Phase previous);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    WheelHub() = default;
    bool route(QWheelEvent& event);
    WheelCatcher* hit(const QWheelEvent& event) const;

    std::vector<WheelCatcher*> catchers_;
    WheelRouting routing_;
    WheelInput::Phase lastPhase_ = WheelInput::Phase::none;
    bool installed_ = false;
};

// Whether a widget or one of its ancestors carries "wheelCovered" = true.
bool wheelCovered(const QWidget* widget);
void setWheelCovered(QWidget* widget, bool covered);

}  // namespace ondrel
