#pragma once
// The accessibility preferences the desktop's settings ask for. The portal's own keys come
// first; GNOME's and KDE's keys (which their portals pass on under their own namespaces) cover
// the desktops whose portal has none. Any source asking for a preference turns it on.

#include <string>
#include <vector>

#include "platform/desktop/desktop_settings.h"

namespace ondrel {

struct DesktopAccessibility {
    bool reduceMotion = false;
    bool increasedContrast = false;
    // No desktop has a setting of its own: higher contrast takes transparency away too.
    bool reduceTransparency = false;
    bool largerText = false;
    bool operator==(const DesktopAccessibility&) const = default;
};

// The namespaces the preferences are read from.
const std::vector<std::string>& accessibilityNamespaces();

// GNOME's "Large Text" scales text by 1.25; a factor this large or more asks for larger text.
inline constexpr double largerTextScale = 1.2;

DesktopAccessibility desktopAccessibility(const DesktopSettings& settings);

}  // namespace ondrel
