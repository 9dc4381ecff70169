#pragma once
// The card that asks for an AirPlay receiver's password while the model's password prompt is
// open: the receiver's name, why it asks (a refused password says so in the fault colour), a
// masked field, Cancel and Connect. Connect (or Return) hands the text, unchanged, to the model,
// which keeps it in the keyring and starts the receiver again; the card stores nothing. The
// host shows it while AppModel::passwordSlot() is set. Main thread.

#include <vector>

#include "app/model/observed.h"
#include "app/views/kit/popover_chrome.h"

class QLabel;
class QLineEdit;

namespace ondrel {

class AppModel;
class GlassPill;

class PasswordSheet : public PopoverChrome {
  public:
    static constexpr double width = 360;
    static constexpr double corner = 22;

    PasswordSheet(AppModel& model, const Theme& theme, double room, QWidget* parent = nullptr);
    ~PasswordSheet() override;

    QLabel* title() const { return title_; }
    QLabel* explanation() const { return explanation_; }
    QLineEdit* field() const { return field_; }
    GlassPill* cancelButton() const { return cancel_; }
    GlassPill* connectButton() const { return connect_; }

  protected:
    void showEvent(QShowEvent*) override;

  private:
    void refresh();
    void submit();

    AppModel& model_;
    Theme theme_;
    QLabel* title_;
    QLabel* explanation_;
    QLineEdit* field_;
    GlassPill* cancel_;
    GlassPill* connect_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
