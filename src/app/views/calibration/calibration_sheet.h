#pragma once
// The sheet through which the user runs one calibration of one output: a header naming the
// output, a step area that follows the Calibrator's phase (the method chooser, a measuring
// step, the result or the failure) and a footer with Back, Cancel or Discard and the next
// action, in the popover frame, 380 wide. It keeps no state of its own: it shows the model's
// Calibrator of the moment and every action is one call on it or on the model. While the
// tapping step shows, Space taps. Main thread.

#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/calibration/calibrator.h"
#include "app/views/kit/popover_chrome.h"
#include "app/views/kit/theme.h"

class QVBoxLayout;

namespace ondrel {

class CalibrationSheet : public PopoverChrome {
  public:
    static constexpr double width = 380;
    static constexpr double corner = 22;
    static constexpr int padding = 20;

    CalibrationSheet(AppModel& model, const Theme& theme, double room, QWidget* parent = nullptr);
    ~CalibrationSheet() override;

    // The step's slide and fade when the identity changes, in seconds (ease-out).
    static constexpr double transitionSec = 0.26;

    // Redraws everything in another theme (the window's changed).
    void setTheme(const Theme& theme);

    // The step area's identity now ("choosing", "reference-tapping", "done", …); empty without
    // a Calibrator.
    const std::string& stepIdentity() const { return identity_; }
    // The column inside the frame (tests look into it).
    QWidget* column() const { return column_; }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::shared_ptr<Calibrator> current() const;
    // Space with no modifier while the tapping step shows.
    bool isTapKey(const QKeyEvent& key) const;
    void follow();
    void refresh();
    void rebuild(Calibrator& c);
    // The old step slides up and out as it fades, the new one slides up from below as it
    // appears; one transition at a time (a new one ends the last at once).
    void startTransition(QWidget* leaving, QWidget* arriving);
    void stepTransition(double now);
    void finishTransition();

    QWidget* header(Calibrator& c);
    QWidget* body(Calibrator& c);
    QWidget* chooser(Calibrator& c);
    QWidget* methodRow(Calibrator& c, CalibrationMethod method);
    QWidget* result(Calibrator& c, double ms);
    QWidget* failure(const std::string& text);
    QWidget* footer(Calibrator& c);
    QWidget* primary(const std::string& title, std::function<void()> action);
    QWidget* listening(Calibrator& c);
    QWidget* tapping(Calibrator& c);
    QWidget* comparing(Calibrator& c);
    QWidget* choiceButton(const std::string& title, std::function<void()> action);
    // What the sheet shows, as one text: the sheet is rebuilt only when it changes.
    std::string shownState(Calibrator& c) const;

    AppModel& model_;
    Theme theme_;
    QWidget* column_;
    QVBoxLayout* layout_;
    std::string identity_;
    std::string shown_;
    std::optional<CalibrationMethod> shownMethod_;  // the method the chooser last showed
    Subscription calibratorWatch_;
    Subscription rowsWatch_;
    Subscription stepsWatch_;
    std::weak_ptr<Calibrator> watched_;
    QPointer<QWidget> step_;  // the step of the current identity, if it has one
    QPointer<QWidget> leaving_;
    QPointer<QWidget> arriving_;
    double transitionStart_ = 0;
    bool transitioning_ = false;
};

}  // namespace ondrel
