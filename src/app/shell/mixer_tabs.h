#pragma once
// Puts the Outputs/Apps switch in the main window's header (bound to the model's main tab)
// and the Apps view in its Apps tab, both following the window's theme, and shows the group
// sheet over the Apps tab when the view or the command palette asks for it. Main thread.

#include <functional>

#include "app/views/apps/group_sheet_request.h"
#include "app/views/kit/theme.h"

namespace ondrel {

class AppModel;
class MainWindow;

void installMixerTabs(AppModel& model, MainWindow& window, std::function<Theme()> theme);

// Shows the Apps tab with the group sheet of `request` (a sheet already open for the same
// request stays as it is; one for another request gives way). Nothing before installMixerTabs.
void openGroupSheet(MainWindow& window, const GroupSheetRequest& request);

}  // namespace ondrel
