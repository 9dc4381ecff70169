#pragma once
// Named pipes (FIFOs) in the private runtime folder. The pipe is removed when its NamedPipe
// goes. Opening never follows a symbolic link and checks that the path is still our FIFO.

#include <filesystem>
#include <string_view>

#include "platform/process/unique_fd.h"

namespace ondrel {

class NamedPipe {
  public:
    NamedPipe() = default;
    explicit NamedPipe(std::filesystem::path path) : path_(std::move(path)) {}
    ~NamedPipe() { remove(); }
    NamedPipe(NamedPipe&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    NamedPipe& operator=(NamedPipe&& other) noexcept;
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool exists() const { return !path_.empty(); }

    // Opens with `flags` (O_RDONLY, O_WRONLY, O_RDWR, O_NONBLOCK…); close-on-exec and
    // no-follow are always added. Throws ProcessError when it cannot be opened or the path
    // is no longer our FIFO. A blocking open for reading or writing alone waits for the
    // other side; O_RDWR never waits.
    UniqueFd open(int flags) const;
    // Both ends at once, so it never waits; non-blocking reads and writes when asked.
    UniqueFd openReadWrite(bool nonBlocking = false) const;

    // Removes the FIFO from the folder (idempotent).
    void remove();

  private:
    std::filesystem::path path_;
};

// Makes a FIFO called `name` (mode 0600) in privateRuntimeDir(). A stale FIFO of ours with
// that name is replaced. Throws ProcessError for a name that is not a plain file name or
// when the FIFO cannot be made.
NamedPipe makeNamedPipe(std::string_view name);
// The same in a given private folder.
NamedPipe makeNamedPipeIn(const std::filesystem::path& folder, std::string_view name);

// A single path component: not empty, not "." or "..", no "/" or NUL, at most 255 bytes.
bool isPlainFileName(std::string_view name);

}  // namespace ondrel
