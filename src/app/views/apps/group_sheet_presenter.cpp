#include "app/views/apps/group_sheet_presenter.h"

#include <memory>

#include "app/model/app_model.h"
#include "app/views/apps/group_sheet.h"

namespace ondrel {

GroupSheetPresenter::GroupSheetPresenter(AppModel& model, Host host, QObject* parent)
    : QObject(parent), model_(model), host_(std::move(host)) {}

GroupSheet* GroupSheetPresenter::sheet() const {
    return static_cast<GroupSheet*>(sheet_.data());
}

void GroupSheetPresenter::open(const GroupSheetRequest& request) {
    model_.showTab(MixerTab::apps);
    if (sheet_ && request_ == request) return;
    if (sheet_) host_.dismiss(sheet_);
    request_ = request;
    // The sheet closes itself through its own slot, so a later sheet is never the one closed.
    auto slot = std::make_shared<QPointer<QWidget>>();
    auto* sheet = new GroupSheet(
        model_, host_.theme(), request,
        [this, slot] {
            if (*slot) host_.dismiss(*slot);
        },
        host_.room());
    *slot = sheet;
    sheet_ = sheet;
    host_.present(sheet, [this, slot] {
        if (sheet_ == *slot || !sheet_) {
            sheet_ = nullptr;
            request_.reset();
        }
    });
}

}  // namespace ondrel
