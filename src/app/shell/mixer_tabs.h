#pragma once
// Puts the Outputs/Apps switch in the main window's header (bound to the model's main tab)
// and the Apps view in its Apps tab, both following the window's theme. Main thread.

#include <functional>

#include "app/views/kit/theme.h"

namespace ondrel {

class AppModel;
class MainWindow;

void installMixerTabs(AppModel& model, MainWindow& window, std::function<Theme()> theme);

}  // namespace ondrel
