#pragma once
// An output row's context menu: which entries the row gets, in which order, with which titles
// and states, and what each does. Every entry, "Rename…" included, holds the row's id and finds
// the row again when it is chosen, so a menu opened before a reorder acts on the same output
// at its new place, and one whose row has gone does nothing. Main thread.

#include <QString>
#include <functional>
#include <vector>

#include "app/model/model_types.h"

class QMenu;
class QWidget;

namespace ondrel {

class AppModel;
class RenameRequest;

struct RowMenuItem {
    QString title;  // empty for a separator
    bool destructive = false;
    bool enabled = true;
    bool isSeparator = false;
    // What choosing the entry does, with the row's slot at that moment.
    std::function<void(int slot)> action = [](int) {};
};

namespace RowMenu {

// The entries for the row at `slot`; none when the slot is out of range.
std::vector<RowMenuItem> items(AppModel& model, int slot, RenameRequest& renaming);
// The row's slot now, found by its id.
std::optional<int> slotOf(const AppModel& model, RowID id);
// A menu of `items` for the row with `id`: each action looks the row up again when chosen.
QMenu* make(AppModel& model, RowID id, const std::vector<RowMenuItem>& items, QWidget* parent);
// The menu for the row at `slot` as it reads now.
QMenu* make(AppModel& model, int slot, RenameRequest& renaming, QWidget* parent);

}  // namespace RowMenu

}  // namespace ondrel
