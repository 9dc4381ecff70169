#pragma once
// The shell's decisions, apart from Qt so that tests can table them: when closing the last
// window quits, when a launch starts without its main window, which links may be opened, and
// the login launch mark the autostart entry sets. Pure, except takeLoginLaunch().

#include <string_view>

namespace ondrel::ShellRules {

// The menu bar extra counts as on only while the desktop can show a tray icon, so that no
// process is left running with nothing to reach it by.
bool menuBarExtraShown(bool showInMenuBar, bool trayAvailable);
// Without a model every window's close quits; with one, only while the extra is not shown.
bool quitsWhenLastWindowCloses(bool modelExists, bool showInMenuBar, bool trayAvailable);
// A login launch with the extra shown leaves only the extra.
bool startsHidden(bool loginLaunch, bool showInMenuBar, bool trayAvailable);
// http, https and file links only.
bool mayOpenURL(std::string_view url);

// Reads ONDREL_LOGIN_LAUNCH ("1" marks a login launch) and removes it from the environment,
// so that nothing this process starts inherits it.
bool takeLoginLaunch();

}  // namespace ondrel::ShellRules
