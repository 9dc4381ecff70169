#include "platform/process/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/process/process_error.h"
#include "platform/process/unique_fd.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

// The runtime folder the session manager gave us, when it is usable: an absolute path to a
// folder of ours.
std::optional<fs::path> xdgRuntimeDir() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (!value || value[0] != '/') return std::nullopt;
    struct stat st {};
    if (::stat(value, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    return fs::path(value);
}

}  // namespace

void ensurePrivateFolder(const fs::path& folder) {
    const auto failure = [&](const std::string& why, int error) {
        return ProcessError("runtime folder " + folder.string() + " " + why, error);
    };
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw failure(std::string("cannot be created: ") + std::strerror(errno), errno);
    }
    // O_NOFOLLOW refuses a symbolic link planted in the folder's place.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throw failure(std::string("cannot be opened: ") + std::strerror(errno), errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw failure("cannot be checked", errno);
    if (st.st_uid != ::geteuid()) throw failure("belongs to another user", EPERM);
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
        throw failure("cannot be made private", errno);
    }
}

fs::path privateRuntimeDir() {
    fs::path folder;
    if (auto runtime = xdgRuntimeDir()) {
        folder = *runtime / "ondrel";
    } else {
        folder = fs::path("/tmp") / ("ondrel-" + std::to_string(::geteuid()));
    }
    ensurePrivateFolder(folder);
    return folder;
}

}  // namespace ondrel
