#include "platform/desktop/desktop_accessibility.h"

namespace ondrel {

namespace {

constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* gnomeInterface = "org.gnome.desktop.interface";
constexpr const char* gnomeAccessibility = "org.gnome.desktop.a11y.interface";
// KDE's portal passes kdeglobals on, one namespace per group.
constexpr const char* kdeGlobals = "org.kde.kdeglobals.KDE";

// A number however the desktop sent it (KDE's portal sends its entries as text).
std::optional<double> number(const DesktopSettings& settings, const char* space, const char* key) {
    const std::optional<QVariant> value = settings.value(space, key);
    if (!value) return std::nullopt;
    bool ok = false;
    const double n = value->toDouble(&ok);
    return ok ? std::optional<double>(n) : std::nullopt;
}

std::optional<bool> flag(const DesktopSettings& settings, const char* space, const char* key) {
    const std::optional<QVariant> value = settings.value(space, key);
    if (!value) return std::nullopt;
    if (value->typeId() == QMetaType::Bool) return value->toBool();
    const QString text = value->toString().trimmed().toLower();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    return std::nullopt;
}

// The portal's enumerations: 1 asks for the preference, anything else has none.
bool asks(const DesktopSettings& settings, const char* key) {
    return number(settings, appearance, key) == 1.0;
}

}  // namespace

const std::vector<std::string>& accessibilityNamespaces() {
    static const std::vector<std::string> names = {appearance, gnomeInterface, gnomeAccessibility,
                                                   kdeGlobals};
    return names;
}

DesktopAccessibility desktopAccessibility(const DesktopSettings& settings) {
    DesktopAccessibility a;
    a.reduceMotion = asks(settings, "reduced-motion") ||
                     flag(settings, gnomeInterface, "enable-animations") == false ||
                     number(settings, kdeGlobals, "AnimationDurationFactor") == 0.0;
    a.increasedContrast =
        asks(settings, "contrast") || flag(settings, gnomeAccessibility, "high-contrast") == true;
    a.reduceTransparency = a.increasedContrast;
    const std::optional<double> scale = number(settings, gnomeInterface, "text-scaling-factor");
    a.largerText = scale && *scale >= largerTextScale;
    return a;
}

}  // namespace ondrel
