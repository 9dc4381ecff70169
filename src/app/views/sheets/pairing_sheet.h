#pragma once
// The card for pairing with an AirPlay receiver by the code on its screen, shown while the
// model's pairing prompt is open. It follows the model: asking the receiver (a spinner), waiting
// for the code (the field), or failed (the error, with the field to try again). Pair sends the
// code's digits, and is offered only while the code has one; in the failed state no attempt
// runs, so it only clears the field. Cancel ends the attempt. Main thread.

#include <vector>

#include "app/model/observed.h"
#include "app/views/kit/popover_chrome.h"

class QLabel;
class QLineEdit;

namespace ondrel {

class AppModel;
class GlassPill;
class Spinner;

class PairingSheet : public PopoverChrome {
  public:
    static constexpr double width = 360;
    static constexpr double corner = 22;

    PairingSheet(AppModel& model, const Theme& theme, double room, QWidget* parent = nullptr);
    ~PairingSheet() override;

    QLabel* title() const { return title_; }
    QLabel* status() const { return status_; }
    Spinner* spinner() const { return spinner_; }
    QLineEdit* field() const { return field_; }
    GlassPill* cancelButton() const { return cancel_; }
    GlassPill* pairButton() const { return pair_; }

  private:
    void refresh();
    void submit();

    AppModel& model_;
    Theme theme_;
    QLabel* title_;
    Spinner* spinner_;
    QLabel* status_;
    QLineEdit* field_;
    GlassPill* cancel_;
    GlassPill* pair_;
    bool fieldShown_ = false;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
