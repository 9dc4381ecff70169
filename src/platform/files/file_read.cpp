#include "platform/files/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process/fd_io.h"
#include "platform/process/unique_fd.h"

namespace ondrel {

namespace {

// Non-blocking, so that a named pipe or a device in the file's place cannot hang the open;
// no-follow, so that a planted link is refused.
int openWithoutFollowing(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::string openFailure(int error) {
    return error == ELOOP ? "a symbolic link" : std::strerror(error);
}

FileContents refused(std::string reason) {
    return {FileContents::Status::refused, {}, std::move(reason)};
}

}  // namespace

FileContents readRegularFile(const std::filesystem::path& path, ReadOptions options) {
    const int opened = openWithoutFollowing(path);
    if (opened < 0) {
        if (errno == ENOENT) return {};
        return refused(openFailure(errno));
    }
    UniqueFd fd(opened);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return refused(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return refused("not a regular file");
    if (static_cast<std::size_t>(info.st_size) > options.maxBytes) return refused("too large");
    // Owner-only when asked; a file of someone else's stays as it is (and is read).
    if (options.makePrivate && (info.st_mode & 077) != 0) ::fchmod(fd.get(), 0600);

    FileContents contents{FileContents::Status::read, {}, {}};
    contents.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const long n = readSome(fd.get(), buffer, sizeof buffer);
        if (n < 0) return refused(std::strerror(errno));
        if (n == 0) return contents;
        contents.bytes.append(buffer, static_cast<std::size_t>(n));
        // The file may have grown since it was measured.
        if (contents.bytes.size() > options.maxBytes) return refused("too large");
    }
}

bool restrictToOwner(const std::filesystem::path& path) {
    const int opened = openWithoutFollowing(path);
    if (opened < 0) return false;
    UniqueFd fd(opened);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) return true;
    return (info.st_mode & 07777) == 0600 || ::fchmod(fd.get(), 0600) == 0;
}

}  // namespace ondrel
