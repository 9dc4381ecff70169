#pragma once
// Ondrel started inside a test: settings and keychain in memory, resources from the build, no
// login item, no tray, no signal handlers of its own, and a one-copy lock of this test
// process's own (a copy the user runs does not count).

#include <unistd.h>

#include <filesystem>
#include <string>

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
    // The rows of a first start without devices: the tests add the outputs they use.
    options.fillFirstStartRows = false;
    options.instanceFolder =
        std::filesystem::temp_directory_path() / ("ondrel-test-" + std::to_string(::getpid()));
    return options;
}

}  // namespace ondrel::testkit
