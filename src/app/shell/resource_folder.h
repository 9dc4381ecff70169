#pragma once
// Where the application's resources (fonts, translations, the guest page) are: next to the
// executable, else in ../share/ondrel beside its folder (an installed tree, or the build tree).
// Never the working directory. Pure over the file system.

#include <filesystem>
#include <optional>

namespace ondrel {

// The first of `executableFolder` and `executableFolder`/../share/ondrel that holds a "fonts",
// "icons" or "translations" folder; none when neither does.
std::optional<std::filesystem::path> locateResources(const std::filesystem::path& executableFolder);

// Where the capture driver's installer lies: `executableFolder`/../libexec/ondrel (bin and
// libexec are siblings in an installed tree and in the build tree) when it holds
// "install_driver"; none otherwise.
std::optional<std::filesystem::path> locateDriverInstaller(
    const std::filesystem::path& executableFolder);

}  // namespace ondrel
