#pragma once
// Finding a timing daemon this system started and left behind (after a crash or a kill): its
// process id is kept in a file in the private runtime folder, and before any signal the process
// is confirmed to be that daemon by its executable and its arguments. Any thread.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace ondrel {

class DaemonPidFile {
  public:
    explicit DaemonPidFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }
    // Replaces the file at once (a temporary file renamed over it), readable by us only.
    // False when it cannot be written.
    bool write(pid_t pid) const;
    // The id in the file; absent when there is no file or it holds no plausible id.
    std::optional<pid_t> read() const;
    void remove() const;

  private:
    std::filesystem::path path_;
};

// Whether process `pid` is `binary` run with `firstArgument` first: its executable is that
// file and its first two arguments are the file's path and `firstArgument`.
bool isDaemonOf(pid_t pid, const std::filesystem::path& binary, std::string_view firstArgument);

// Sends SIGTERM and waits up to `seconds` (in 50 ms steps) for the process to go; a process
// that has ended but is not yet reaped counts as gone. True when it went. No stronger signal.
bool terminateAndWait(pid_t pid, double seconds);

}  // namespace ondrel
