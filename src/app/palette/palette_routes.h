#pragma once
// What only the main window can do for the command palette: open its sheets and windows and
// start an inline rename. The window fills these when it builds the palette; an empty route
// does nothing. Main thread.

#include <functional>
#include <optional>
#include <string>

#include "app/model/model_types.h"
#include "app/palette/settings_tab.h"
#include "app/views/apps/group_sheet_request.h"

namespace ondrel {

struct PaletteRoutes {
    // Shows the settings card on that tab.
    std::function<void(SettingsTab)> openSettings;
    std::function<void()> openInvite;
    // The room window.
    std::function<void()> openRoom;
    std::function<void(const GroupSheetRequest&)> openGroupSheet;
    // Shows the Outputs tab when another is shown, then starts renaming the row in place.
    std::function<void(RowID)> rename{};
};

}  // namespace ondrel
