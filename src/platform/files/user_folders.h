#pragma once
// The user's own folders. Settings, the login item and caches live there, so a process
// without a home folder must not quietly use "/" or "/tmp" in its place. Any thread.

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace ondrel {

class HomeFolderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// $HOME when it is an absolute path, else the home folder the password database gives this
// user; none when neither names one.
std::optional<std::filesystem::path> findHomeFolder();
// The same, or HomeFolderError with a sentence for the user when there is none.
std::filesystem::path homeFolder();

// $XDG_CONFIG_HOME when it is an absolute path (a relative one is invalid and ignored), else
// <home>/.config. Throws HomeFolderError.
std::filesystem::path userConfigFolder();
// $XDG_CACHE_HOME, else <home>/.cache, in the same way. Throws HomeFolderError.
std::filesystem::path userCacheFolder();

}  // namespace ondrel
