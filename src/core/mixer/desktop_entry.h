#pragma once
// One XDG desktop entry as the mixer reads it: its [Desktop Entry] group's name (localised),
// icon, visibility and the executables that identify its application. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

struct DesktopEntry {
    std::string name;          // cleaned; empty when the entry has none
    std::string icon;          // the Icon= value as written (a theme name or a path)
    bool hidden = false;       // Hidden=true: the entry counts as deleted
    bool noDisplay = false;    // NoDisplay=true: installed, but not offered in pickers
    bool application = false;  // Type=Application
    std::string flatpakId;     // X-Flatpak=, or set when the entry runs `flatpak`
    bool runsFlatpak = false;  // Exec= starts `flatpak run ...`: matched by Flatpak id only
    std::vector<std::string> executables;  // file names of TryExec= and Exec='s program
    std::string startupWMClass;            // StartupWMClass=, as written
};

// Parses the text of a .desktop file. `locales` are the wanted Name[...] keys in order of
// preference (for instance "de_DE@euro", "de_DE", "de@euro", "de").
DesktopEntry parseDesktopEntry(std::string_view text, const std::vector<std::string>& locales);

// The Name[...] keys to look for under a POSIX locale name ("de_DE.UTF-8@euro"): most specific
// first. Empty for "C", "POSIX" and the empty name.
std::vector<std::string> desktopLocaleKeys(std::string_view locale);

// The desktop id of a file at `relative` below an applications/ folder: "/" becomes "-" and
// ".desktop" is dropped; nothing for other files.
std::optional<std::string> desktopIdOf(std::string_view relative);

}  // namespace ondrel
