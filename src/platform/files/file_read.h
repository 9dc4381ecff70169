#pragma once
// Reading small files whose path another program or user may have tampered with: never
// through a symbolic link, never blocking on a named pipe or device, never more than a cap.
// Any thread.

#include <cstddef>
#include <filesystem>
#include <string>

namespace ondrel {

struct FileContents {
    enum class Status {
        read,     // `bytes` holds the whole file
        missing,  // nothing at the path
        refused,  // something is there but cannot be read as a file; `reason` says why
    };
    Status status = Status::missing;
    std::string bytes;
    std::string reason;
};

struct ReadOptions {
    std::size_t maxBytes = 16u << 20;
    // A file readable or writable by others is made the owner's alone (mode 0600).
    bool makePrivate = false;
};

// The whole content of a regular file at `path`. A symbolic link, a named pipe, a device, a
// folder or a file over the cap is refused.
FileContents readRegularFile(const std::filesystem::path& path, ReadOptions options = {});

// A regular file or named pipe at `path` (never through a link) becomes its owner's alone;
// anything else is left as it is. False when it could not be changed.
bool restrictToOwner(const std::filesystem::path& path);

}  // namespace ondrel
