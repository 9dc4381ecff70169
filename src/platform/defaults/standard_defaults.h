#pragma once
// The application's standard user defaults: a FileDefaults at
// $XDG_CONFIG_HOME/ondrel/defaults.json (~/.config/ondrel/defaults.json when unset). Without
// a home folder there is no such file: the application refuses to start rather than keep the
// user's settings in "/" or "/tmp".

#include <filesystem>

#include "platform/defaults/defaults.h"

namespace ondrel {

// The file of the standard domain for this user. Throws HomeFolderError (its text is for the
// user) when there is no home folder.
std::filesystem::path standardDefaultsPath();

// The process-wide standard defaults, made on first use; throws HomeFolderError as above.
// Any thread.
Defaults& standardDefaults();
// Installs another store (tests, a MemoryDefaults); nullptr restores the file-backed one.
// Install before anything reads the defaults.
void setStandardDefaults(Defaults* defaults);

}  // namespace ondrel
