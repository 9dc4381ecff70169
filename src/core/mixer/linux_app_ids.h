#pragma once
// The same applications under the ids they have on Linux: for each id of the browser list and
// the automatic groups' rules, its desktop-file ids in common distributions and its Flatpak id.

#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// The Linux ids of the application known by `id` (empty when it has none).
const std::vector<std::string>& linuxAppIds(std::string_view id);

// The desktop-file ids (most common first) of the application whose sound streams name this
// executable, for the browsers and Electron apps whose program is not what their desktop
// entries run (a launcher script starts "chrome", a packaged Electron app runs "electron").
// Empty when the executable is not one of them.
const std::vector<std::string>& linuxAppIdsForExecutable(std::string_view binary);

}  // namespace ondrel
