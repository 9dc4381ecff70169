#include "app/palette/settings_tab.h"

#include "core/system/localized_text.h"

namespace ondrel {

const char* rawValue(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general:
            return "General";
        case SettingsTab::appearance:
            return "Appearance";
        case SettingsTab::iphone:
            return "iPhone";
        case SettingsTab::about:
            return "About";
    }
    return "General";
}

std::optional<SettingsTab> settingsTabFromRawValue(const QString& raw) {
    for (SettingsTab tab : allSettingsTabs)
        if (raw == QLatin1String(rawValue(tab))) return tab;
    return std::nullopt;
}

QString title(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general:
            return QString::fromStdString(tr("General"));
        case SettingsTab::appearance:
            return QString::fromStdString(tr("Appearance"));
        case SettingsTab::iphone:
            return QStringLiteral("iPhone");
        case SettingsTab::about:
            return QString::fromStdString(tr("About"));
    }
    return {};
}

}  // namespace ondrel
