#pragma once
// The settings card's tabs, by which the main window and the command palette open the card on
// a chosen one. Any thread; the titles are looked up when read.

#include <QString>
#include <array>
#include <optional>

namespace ondrel {

enum class SettingsTab { general, appearance, iphone, about };

inline constexpr std::array<SettingsTab, 4> allSettingsTabs{
    SettingsTab::general, SettingsTab::appearance, SettingsTab::iphone, SettingsTab::about};

// "General", "Appearance", "iPhone", "About".
const char* rawValue(SettingsTab tab);
// Exact and case-sensitive: "iphone" and "general" name no tab.
std::optional<SettingsTab> settingsTabFromRawValue(const QString& raw);
// The label of the tab switcher, localised; the phone's tab is never translated.
QString title(SettingsTab tab);

}  // namespace ondrel
