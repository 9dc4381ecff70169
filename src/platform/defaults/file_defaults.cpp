#include "platform/defaults/file_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/defaults/defaults_file_format.h"
#include "platform/log/log.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

// No settings document comes near this; a bigger file is not ours.
constexpr off_t kMaxFileBytes = 64 << 20;

std::string errnoText(int error) {
    return std::strerror(error);
}

struct ReadResult {
    enum class Kind { missing, ok, unreadable } kind;
    std::string text;
    std::string reason;
};

ReadResult readWholeFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {ReadResult::Kind::missing, {}, {}};
        return {ReadResult::Kind::unreadable, {}, errnoText(errno)};
    }
    ReadResult result{ReadResult::Kind::ok, {}, {}};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result = {ReadResult::Kind::unreadable, {}, errnoText(errno)};
    } else if (!S_ISREG(st.st_mode)) {
        result = {ReadResult::Kind::unreadable, {}, "not a regular file"};
    } else if (st.st_size > kMaxFileBytes) {
        result = {ReadResult::Kind::unreadable, {}, "too large"};
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result = {ReadResult::Kind::unreadable, {}, errnoText(errno)};
                break;
            }
            if (n == 0) break;
            result.text.append(buffer, static_cast<size_t>(n));
            if (result.text.size() > static_cast<size_t>(kMaxFileBytes)) {
                result = {ReadResult::Kind::unreadable, {}, "too large"};
                break;
            }
        }
    }
    ::close(fd);
    return result;
}

// Creates the folder (and missing parents) private to the user.
bool ensureDirectory(const fs::path& dir, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    if (!dir.has_parent_path() || dir.parent_path() == dir) {
        error = "no folder " + dir.string();
        return false;
    }
    if (!ensureDirectory(dir.parent_path(), error)) return false;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + dir.string() + ": " + errnoText(errno);
        return false;
    }
    return true;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces `path` with `text` so that a reader (or a crash) sees either the old file or the
// new one, never a mix.
bool writeAtomically(const fs::path& path, const std::string& text, std::string& error) {
    const fs::path dir = path.parent_path();
    if (!ensureDirectory(dir, error)) return false;
    std::string tmp = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot create a temporary file in " + dir.string() + ": " + errnoText(errno);
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    if (!ok) error = "cannot write " + tmp + ": " + errnoText(errno);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = "cannot write " + tmp + ": " + errnoText(errno);
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = "cannot replace " + path.string() + ": " + errnoText(errno);
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself last across a power cut.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// "<file>.damaged-YYYYMMDD-HHMMSS", with "-N" added when that name is taken.
std::optional<fs::path> moveAside(const fs::path& path, std::string& error) {
    char stamp[32] = "unknown";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path.string() + ".damaged-" + stamp;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        struct stat st {};
        if (::lstat(aside.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
        error = errnoText(errno);
        return std::nullopt;
    }
    error = "no free name";
    return std::nullopt;
}

}  // namespace

FileDefaults::FileDefaults(fs::path file) : path_(std::move(file)) {
    load();
    writer_ = std::thread([this] { writerLoop(); });
}

FileDefaults::~FileDefaults() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
    flush();
}

void FileDefaults::load() {
    ReadResult read = readWholeFile(path_);
    if (read.kind == ReadResult::Kind::missing) return;
    std::string reason = read.reason;
    if (read.kind == ReadResult::Kind::ok) {
        if (auto values = decodeDefaultsDocument(read.text, &reason)) {
            values_ = std::move(*values);
            return;
        }
    }
    std::string moveError;
    if (auto aside = moveAside(path_, moveError)) {
        damagedCopy_ = aside;
        logSystemf(LogLevel::error, "defaults",
                   "settings file %@ could not be read (%@); kept it as %@ and started with "
                   "default settings",
                   {path_.string(), reason, aside->string()});
    } else {
        writable_ = false;
        logSystemf(LogLevel::error, "defaults",
                   "settings file %@ could not be read (%@) nor moved aside (%@); settings "
                   "will not be saved this session",
                   {path_.string(), reason, moveError});
    }
}

std::vector<std::string> FileDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(values_.size());
    for (const auto& entry : values_) out.push_back(entry.first);
    return out;
}

std::optional<DefaultsValue> FileDefaults::stored(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    return std::nullopt;
}

void FileDefaults::setStored(const std::string& key, DefaultsValue value) {
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it != values_.end() && it->second.type() == value.type() && it->second == value) {
            return;  // unchanged: nothing to write
        }
        values_[key] = std::move(value);
        ++generation_;
    }
    wake_.notify_one();
}

void FileDefaults::removeStored(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (values_.erase(key) == 0) return;
        ++generation_;
    }
    wake_.notify_one();
}

std::optional<fs::path> FileDefaults::damagedCopy() const {
    std::lock_guard lock(mutex_);
    return damagedCopy_;
}

bool FileDefaults::isWritable() const {
    std::lock_guard lock(mutex_);
    return writable_;
}

bool FileDefaults::writePending() {
    std::lock_guard writeLock(writeMutex_);
    std::string text;
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (!writable_) return false;
        if (generation_ == written_) return true;
        generation = generation_;
        attempted_ = generation;
        text = encodeDefaultsDocument(values_);
    }
    std::string error;
    const bool ok = writeAtomically(path_, text, error);
    std::lock_guard lock(mutex_);
    if (ok) {
        written_ = generation;
    } else {
        logSystemf(LogLevel::error, "defaults", "settings not saved: %@", {error});
    }
    return ok && written_ == generation_;
}

bool FileDefaults::flush() {
    uint64_t wanted;
    {
        std::lock_guard lock(mutex_);
        wanted = generation_;
    }
    writePending();
    std::lock_guard lock(mutex_);
    return writable_ && written_ >= wanted;
}

void FileDefaults::writerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A failed write is retried with the next change or flush, not in a loop.
        wake_.wait(lock, [this] { return stopping_ || (writable_ && generation_ != attempted_); });
        if (stopping_) return;
        lock.unlock();
        writePending();
        lock.lock();
    }
}

}  // namespace ondrel
