#pragma once
// Where the outside AirPlay tool is: the file "ONDREL_SKERRIN" names when that is an
// executable file, else "skerrin" next to this program. Any thread.

#include <filesystem>
#include <optional>

namespace ondrel {

class AirPlayTool {
  public:
    static std::optional<std::filesystem::path> binaryURL();
    static bool isAvailable() { return binaryURL().has_value(); }

    // The rule itself: the variable's value (null when unset), then `programFolder`/skerrin.
    static std::optional<std::filesystem::path> locate(const char* variable,
                                                       const std::filesystem::path& programFolder);
    // A regular file (links followed) that someone may execute.
    static bool isExecutableFile(const std::filesystem::path& path);
};

}  // namespace ondrel
