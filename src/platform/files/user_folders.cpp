#include "platform/files/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ondrel {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> passwordDatabaseHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return fs::path(found->pw_dir);
}

}  // namespace

std::optional<fs::path> findHomeFolder() {
    if (auto home = absoluteVariable("HOME")) return home;
    return passwordDatabaseHome();
}

fs::path homeFolder() {
    if (auto home = findHomeFolder()) return *home;
    throw HomeFolderError("Ondrel cannot find your home folder: HOME is not set and user " +
                          std::to_string(::getuid()) +
                          " has no home folder in the password database. Set HOME and start "
                          "Ondrel again.");
}

fs::path userConfigFolder() {
    if (auto config = absoluteVariable("XDG_CONFIG_HOME")) return *config;
    return homeFolder() / ".config";
}

fs::path userCacheFolder() {
    if (auto cache = absoluteVariable("XDG_CACHE_HOME")) return *cache;
    return homeFolder() / ".cache";
}

}  // namespace ondrel
