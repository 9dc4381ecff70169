#pragma once
// The band under the notices while sending resumed by itself after a restart and left network
// outputs held: it names them, "Reconnect" reconnects them all and "Not now" hides the band
// until rows are held again. Hidden otherwise. Main thread.

#include <QWidget>
#include <vector>

#include "app/model/observed.h"
#include "app/views/kit/theme.h"

class QLabel;
class QPushButton;

namespace ondrel {

class AppModel;

class HeldBand : public QWidget {
  public:
    HeldBand(AppModel& model, const Theme& theme, QWidget* parent = nullptr);
    ~HeldBand() override;

    void setTheme(const Theme& theme);
    // Shown while sending, while rows are held and while the band was not dismissed.
    static bool shows(const AppModel& model);

    QLabel* line() const { return line_; }
    QPushButton* reconnect() const { return reconnect_; }
    QPushButton* notNow() const { return notNow_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void follow();

    AppModel& model_;
    Theme theme_;
    QLabel* line_;
    QPushButton* reconnect_;
    QPushButton* notNow_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
