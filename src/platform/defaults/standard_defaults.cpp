#include "platform/defaults/standard_defaults.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/defaults/file_defaults.h"

namespace ondrel {

namespace {

std::atomic<Defaults*> gInstalled{nullptr};

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return "/tmp";
}

}  // namespace

std::filesystem::path standardDefaultsPath() {
    std::filesystem::path config;
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG base-directory rules say.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        config = homeFolder() / ".config";
    }
    return config / "ondrel" / "defaults.json";
}

Defaults& standardDefaults() {
    if (Defaults* installed = gInstalled.load(std::memory_order_acquire)) return *installed;
    static FileDefaults instance(standardDefaultsPath());
    return instance;
}

void setStandardDefaults(Defaults* defaults) {
    gInstalled.store(defaults, std::memory_order_release);
}

}  // namespace ondrel
