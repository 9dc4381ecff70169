#pragma once
// The same applications under the ids they have on Linux: for each id of the browser list and
// the automatic groups' rules, its desktop-file ids in common distributions and its Flatpak id.

#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// The Linux ids of the application known by `id` (empty when it has none).
const std::vector<std::string>& linuxAppIds(std::string_view id);

}  // namespace ondrel
