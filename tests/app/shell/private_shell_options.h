#pragma once
// Ondrel started inside a test: settings and keychain in memory, resources from the build, no
// login item, no tray and no signal handlers of its own.

#include <filesystem>

#include "app/shell/app_shell.h"
#include "platform/defaults/defaults.h"
#include "platform/keychain/keychain.h"

namespace ondrel::testkit {

inline ShellOptions privateShellOptions(Defaults& defaults, Keychain& keychain) {
    ShellOptions options;
    options.defaults = &defaults;
    options.keychain = &keychain;
    options.resources = std::filesystem::path(ONDREL_BINARY_DIR) / "share" / "ondrel";
    options.loginLaunch = false;
    options.trayAvailable = false;
    options.handleSignals = false;
    return options;
}

}  // namespace ondrel::testkit
