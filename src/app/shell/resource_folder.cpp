#include "app/shell/resource_folder.h"

namespace ondrel {

std::optional<std::filesystem::path> locateResources(
    const std::filesystem::path& executableFolder) {
    namespace fs = std::filesystem;
    for (const fs::path& candidate :
         {executableFolder, executableFolder / ".." / "share" / "ondrel"}) {
        // A package that takes its fonts from the system's font packages ships no "fonts".
        for (const char* part : {"fonts", "icons", "translations"}) {
            std::error_code error;
            if (fs::is_directory(candidate / part, error)) {
                return fs::weakly_canonical(candidate, error);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> locateDriverInstaller(
    const std::filesystem::path& executableFolder) {
    namespace fs = std::filesystem;
    const fs::path folder = executableFolder / ".." / "libexec" / "ondrel";
    std::error_code error;
    if (!fs::is_regular_file(folder / "install_driver", error)) return std::nullopt;
    return fs::weakly_canonical(folder, error);
}

}  // namespace ondrel
