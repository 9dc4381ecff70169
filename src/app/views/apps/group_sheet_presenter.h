#pragma once
// Holds a window's group-sheet request and shows the group sheet while it is set: a request
// brings the Apps tab forward; a sheet already open for the same request stays as it is, one
// for another request gives way to a fresh sheet; whatever closes the sheet (Save, Cancel,
// Escape, the window) clears the request. Main thread.

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/views/apps/group_sheet_request.h"
#include "app/views/kit/theme.h"

namespace ondrel {

class AppModel;
class GroupSheet;

class GroupSheetPresenter : public QObject {
  public:
    struct Host {
        std::function<void(QWidget* sheet, std::function<void()> dismissed)> present;
        std::function<void(QWidget* sheet)> dismiss;
        std::function<Theme()> theme;
        std::function<double()> room;  // the tallest the sheet may be
    };

    GroupSheetPresenter(AppModel& model, Host host, QObject* parent = nullptr);

    void open(const GroupSheetRequest& request);
    GroupSheet* sheet() const;
    const std::optional<GroupSheetRequest>& request() const { return request_; }

  private:
    AppModel& model_;
    Host host_;
    QPointer<QWidget> sheet_;
    std::optional<GroupSheetRequest> request_;
};

}  // namespace ondrel
