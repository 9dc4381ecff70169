#include "app/shell/resource_folder.h"

namespace ondrel {

std::optional<std::filesystem::path> locateResources(
    const std::filesystem::path& executableFolder) {
    namespace fs = std::filesystem;
    for (const fs::path& candidate :
         {executableFolder, executableFolder / ".." / "share" / "ondrel"}) {
        std::error_code error;
        if (fs::is_directory(candidate / "fonts", error)) {
            return fs::weakly_canonical(candidate, error);
        }
    }
    return std::nullopt;
}

}  // namespace ondrel
