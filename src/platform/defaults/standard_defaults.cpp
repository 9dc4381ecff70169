#include "platform/defaults/standard_defaults.h"

#include <atomic>

#include "platform/defaults/file_defaults.h"
#include "platform/files/user_folders.h"

namespace ondrel {

namespace {

std::atomic<Defaults*> gInstalled{nullptr};

}  // namespace

std::filesystem::path standardDefaultsPath() {
    return userConfigFolder() / "ondrel" / "defaults.json";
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
