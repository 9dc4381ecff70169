#pragma once
// Shows the calibration sheet while the model holds a Calibrator: presents it when one is set,
// takes it away when the model lets go of it, and, when the sheet is sent away another way (a
// click on the dimming), cancels the calibration and clears the model's. When the window takes
// another theme, the open sheet is drawn again in it. The window's sheet host is reached
// through two calls, so this needs nothing of the window itself; made as a child of the window,
// it goes with it. Main thread.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/model/observed.h"
#include "app/views/kit/theme.h"

namespace ondrel {

class AppModel;
class CalibrationSheet;

class CalibrationPresenter : public QObject {
  public:
    struct Host {
        // Shows the sheet (taking it) and runs `dismissed` once when it leaves.
        std::function<void(QWidget* sheet, std::function<void()> dismissed)> present;
        std::function<void(QWidget* sheet)> dismiss;
        std::function<Theme()> theme;
        std::function<double()> room;  // the height the sheet may take
    };

    CalibrationPresenter(AppModel& model, Host host, QObject* parent = nullptr);
    ~CalibrationPresenter() override;
    CalibrationPresenter(const CalibrationPresenter&) = delete;
    CalibrationPresenter& operator=(const CalibrationPresenter&) = delete;

    CalibrationSheet* sheet() const;

  protected:
    // The window's new theme reaches the sheet as a palette change: it repaints in it.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow();

    AppModel& model_;
    Host host_;
    QPointer<QWidget> sheet_;
    Subscription watch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ondrel
