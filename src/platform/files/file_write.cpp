#include "platform/files/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <vector>

#include "platform/process/fd_io.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

void setError(std::string* error, const std::string& what, int code) {
    if (error) *error = what + ": " + std::strerror(code);
}

// Makes a rename in `folder` last across a power cut.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

fs::path folderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

}  // namespace

bool makeFolders(const fs::path& folder, std::string* error) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    if (folder.empty() || !folder.has_parent_path() || folder.parent_path() == folder) {
        if (error) *error = "no folder " + folder.string();
        return false;
    }
    if (!makeFolders(folder.parent_path(), error)) return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, "cannot create " + folder.string(), errno);
        return false;
    }
    if (!fs::is_directory(folder, ec)) {
        if (error) *error = folder.string() + " is not a folder";
        return false;
    }
    return true;
}

namespace {

// Fills a new temporary sibling of `path` through `fill`, gives it `mode`, flushes it and
// renames it over `path`; on any failure the temporary file goes and `path` stays.
bool replaceThrough(const fs::path& path, unsigned mode,
                    const std::function<bool(int fd, std::string* error)>& fill,
                    std::string* error) {
    const fs::path folder = folderOf(path);
    // Appended piece by piece: "." + string trips GCC 12's -Wrestrict (a false report).
    std::string name(1, '.');
    name += path.filename().string();
    name += ".tmp-XXXXXX";
    std::string temporary = (folder / name).string();
    // mkostemp creates the name exclusively: a link planted under it cannot be followed.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot create a temporary file in " + folder.string(), errno);
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    if (!ok) setError(error, "cannot write " + temporary, errno);
    if (ok) ok = fill(fd, error);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        setError(error, "cannot write " + temporary, errno);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        setError(error, "cannot write " + temporary, errno);
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        setError(error, "cannot replace " + path.string(), errno);
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

}  // namespace

bool replaceFileAtomically(const fs::path& path, std::string_view bytes, unsigned mode,
                           std::string* error) {
    return replaceThrough(
        path, mode,
        [&](int fd, std::string* why) {
            if (writeFully(fd, bytes)) return true;
            setError(why, "cannot write beside " + path.string(), errno);
            return false;
        },
        error);
}

bool copyFileAtomically(const fs::path& source, const fs::path& path, unsigned mode,
                        std::string* error) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setError(error, "cannot read " + source.string(), errno);
        return false;
    }
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        if (error) *error = source.string() + " is not a file";
        return false;
    }
    const bool ok = replaceThrough(
        path, mode,
        [&](int out, std::string* why) {
            std::vector<char> chunk(1 << 20);
            for (;;) {
                const long count = readSome(in, chunk.data(), chunk.size());
                if (count == 0) return true;
                if (count < 0) {
                    setError(why, "cannot read " + source.string(), errno);
                    return false;
                }
                if (!writeFully(out, chunk.data(), static_cast<size_t>(count))) {
                    setError(why, "cannot write beside " + path.string(), errno);
                    return false;
                }
            }
        },
        error);
    ::close(in);
    return ok;
}

std::optional<bool> isOnReadOnlyMount(const fs::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    return (info.f_flag & ST_RDONLY) != 0;
}

bool createNewFile(const fs::path& path, std::string_view bytes, unsigned mode,
                   std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        setError(error, "cannot create " + path.string(), errno);
        return false;
    }
    // The umask may have taken bits away; the mode asked for is what the file gets.
    bool ok = ::fchmod(fd, mode) == 0 && writeFully(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) setError(error, "cannot write " + path.string(), errno);
    if (::close(fd) != 0 && ok) {
        ok = false;
        setError(error, "cannot write " + path.string(), errno);
    }
    if (!ok) {
        ::unlink(path.c_str());
        return false;
    }
    syncFolder(folderOf(path));
    return true;
}

bool AppendOnlyFile::open() {
    if (fd_ >= 0) return true;
    do {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode_);
    } while (fd_ < 0 && errno == EINTR);
    return fd_ >= 0;
}

bool AppendOnlyFile::append(std::string_view bytes) {
    return open() && writeFully(fd_, bytes);
}

void AppendOnlyFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace ondrel
