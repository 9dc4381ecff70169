#include "platform/process/named_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process/process_error.h"
#include "platform/process/runtime_dir.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

bool isOurFifo(const struct stat& st) {
    return S_ISFIFO(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

NamedPipe& NamedPipe::operator=(NamedPipe&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

UniqueFd NamedPipe::open(int flags) const {
    if (path_.empty()) throw ProcessError("named pipe already removed", ENOENT);
    int fd;
    do {
        fd = ::open(path_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        throw ProcessError("cannot open " + path_.string() + ": " + std::strerror(error), error);
    }
    UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !isOurFifo(st)) {
        throw ProcessError(path_.string() + " is not our named pipe", EPERM);
    }
    return owned;
}

UniqueFd NamedPipe::openReadWrite(bool nonBlocking) const {
    return open(O_RDWR | (nonBlocking ? O_NONBLOCK : 0));
}

void NamedPipe::remove() {
    if (path_.empty()) return;
    struct stat st {};
    // Only our own FIFO is removed, never whatever else may have taken its name.
    if (::lstat(path_.c_str(), &st) == 0 && isOurFifo(st)) ::unlink(path_.c_str());
    path_.clear();
}

NamedPipe makeNamedPipeIn(const fs::path& folder, std::string_view name) {
    if (!isPlainFileName(name)) {
        throw ProcessError("bad named pipe name \"" + std::string(name) + "\"", EINVAL);
    }
    const fs::path path = folder / std::string(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::mkfifo(path.c_str(), 0600) == 0) return NamedPipe(path);
        const int error = errno;
        struct stat st {};
        if (error == EEXIST && attempt == 0 && ::lstat(path.c_str(), &st) == 0 && isOurFifo(st) &&
            ::unlink(path.c_str()) == 0) {
            continue;  // a leftover from an earlier run
        }
        throw ProcessError("cannot make named pipe " + path.string() + ": " + std::strerror(error),
                           error);
    }
    throw ProcessError("cannot make named pipe " + path.string(), EEXIST);
}

NamedPipe makeNamedPipe(std::string_view name) {
    return makeNamedPipeIn(privateRuntimeDir(), name);
}

}  // namespace ondrel
