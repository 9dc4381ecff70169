#include "core/airplay/airplay_tool.h"

#include <cstdlib>
#include <system_error>

namespace ondrel {

namespace fs = std::filesystem;

bool AirPlayTool::isExecutableFile(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::is_regular_file(status)) return false;
    const fs::perms executable =
        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    return (status.permissions() & executable) != fs::perms::none;
}

std::optional<fs::path> AirPlayTool::locate(const char* variable, const fs::path& programFolder) {
    if (variable && *variable && isExecutableFile(variable)) return fs::path(variable);
    if (!programFolder.empty()) {
        const fs::path bundled = programFolder / "skerrin";
        if (isExecutableFile(bundled)) return bundled;
    }
    return std::nullopt;
}

std::optional<fs::path> AirPlayTool::binaryURL() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return locate(std::getenv("ONDREL_SKERRIN"), error ? fs::path() : program.parent_path());
}

}  // namespace ondrel
