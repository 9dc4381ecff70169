#include "app/views/calibration/calibration_presenter.h"

#include <QEvent>

#include "app/model/app_model.h"
#include "app/views/calibration/calibration_sheet.h"

namespace ondrel {

CalibrationPresenter::CalibrationPresenter(AppModel& model, Host host, QObject* parent)
    : QObject(parent), model_(model), host_(std::move(host)) {
    watch_ = model_.calibrator.observe([this] { follow(); });
    follow();
}

CalibrationPresenter::~CalibrationPresenter() {
    watch_.reset();
    *alive_ = false;
}

CalibrationSheet* CalibrationPresenter::sheet() const {
    return static_cast<CalibrationSheet*>(sheet_.data());
}

void CalibrationPresenter::follow() {
    if (!model_.calibrator()) {
        if (sheet_) host_.dismiss(sheet_);
        sheet_ = nullptr;
        return;
    }
    if (sheet_) return;  // the sheet follows the model's Calibrator of the moment
    auto* sheet = new CalibrationSheet(model_, host_.theme(), host_.room());
    sheet_ = sheet;
    host_.present(sheet, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        sheet_ = nullptr;
        // Sent away while a calibration runs: it ends, putting the row back.
        if (std::shared_ptr<Calibration> running = model_.calibrator()) {
            running->cancel();
            model_.setCalibrator(nullptr);
        }
    });
    sheet->setFocus(Qt::OtherFocusReason);
    sheet->installEventFilter(this);
}

bool CalibrationPresenter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::PaletteChange && watched == sheet_ && host_.theme) {
        static_cast<CalibrationSheet*>(sheet_.data())->setTheme(host_.theme());
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ondrel
