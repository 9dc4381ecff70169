#pragma once
// Finding a timing daemon this system started and left behind (after a crash or a kill): its
// process id is kept in a file in the private runtime folder, and before any signal the process
// is confirmed to be that daemon (runsProgram() of platform/process). Any thread.

#include <filesystem>
#include <optional>

#include "platform/process/other_processes.h"

namespace ondrel {

class DaemonPidFile {
  public:
    explicit DaemonPidFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }
    // Replaces the file at once (a temporary file renamed over it), readable by us only.
    // False when it cannot be written.
    bool write(ProcessId pid) const;
    // The id in the file; absent when there is no file, it is no regular file of its own (a
    // link or a pipe) or it holds no plausible id.
    std::optional<ProcessId> read() const;
    void remove() const;

  private:
    std::filesystem::path path_;
};

}  // namespace ondrel
