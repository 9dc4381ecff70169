#include "platform/defaults/file_defaults.h"

#include <ctime>
#include <functional>
#include <system_error>

#include "platform/defaults/defaults_file_format.h"
#include "platform/files/file_read.h"
#include "platform/files/file_write.h"
#include "platform/log/log.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

// No settings document comes near this; a bigger file is not ours.
constexpr size_t kMaxFileBytes = 64u << 20;

// "<file>.damaged-YYYYMMDD-HHMMSS", with "-N" added while that name is taken; `keep` puts the
// file or its copy there.
std::optional<fs::path> keepAside(const fs::path& path,
                                  const std::function<bool(const fs::path&, std::string&)>& keep,
                                  std::string& error) {
    char stamp[32] = "unknown";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path.string() + ".damaged-" + stamp;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(aside, ec))) continue;
        if (keep(aside, error)) return aside;
        return std::nullopt;
    }
    error = "no free name";
    return std::nullopt;
}

// Moves the whole file (or whatever is in its place) aside, made the user's alone.
std::optional<fs::path> moveAside(const fs::path& path, std::string& error) {
    return keepAside(
        path,
        [&](const fs::path& aside, std::string& why) {
            std::error_code ec;
            fs::rename(path, aside, ec);
            if (ec) {
                why = ec.message();
                return false;
            }
            restrictToOwner(aside);
            return true;
        },
        error);
}

// Keeps a private copy of the file's bytes, leaving the file in place.
std::optional<fs::path> copyAside(const fs::path& path, const std::string& bytes,
                                  std::string& error) {
    return keepAside(
        path,
        [&](const fs::path& aside, std::string& why) {
            return createNewFile(aside, bytes, 0600, &why);
        },
        error);
}

std::string describeDropped(const std::vector<std::pair<std::string, std::string>>& dropped) {
    std::string text;
    for (const auto& [key, reason] : dropped) {
        if (!text.empty()) text += ", ";
        text += "\"" + key + "\" (" + reason + ")";
    }
    return text;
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
    FileContents file = readRegularFile(path_, {kMaxFileBytes, true});
    if (file.status == FileContents::Status::missing) return;
    std::string reason = file.reason;
    if (file.status == FileContents::Status::read) {
        if (auto decoded = decodeDefaultsDocument(file.bytes, &reason)) {
            values_ = std::move(decoded->values);
            if (!decoded->dropped.empty()) keepPartlyDamaged(file.bytes, decoded->dropped);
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

void FileDefaults::keepPartlyDamaged(
    const std::string& bytes, const std::vector<std::pair<std::string, std::string>>& dropped) {
    const std::string entries = describeDropped(dropped);
    std::string copyError;
    if (auto aside = copyAside(path_, bytes, copyError)) {
        damagedCopy_ = aside;
        // Written again at once without the bad entries, so the next start finds a clean file
        // (their bytes are in the copy).
        ++generation_;
        logSystemf(LogLevel::error, "defaults",
                   "settings %@ in %@ could not be read; kept the whole file as %@ and started "
                   "with the other settings",
                   {entries, path_.string(), aside->string()});
    } else {
        // The next write would lose the bad entries' bytes for good.
        writable_ = false;
        logSystemf(LogLevel::error, "defaults",
                   "settings %@ in %@ could not be read and no copy could be kept (%@); settings "
                   "will not be saved this session",
                   {entries, path_.string(), copyError});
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
    const bool ok = makeFolders(path_.parent_path(), &error) &&
                    replaceFileAtomically(path_, text, 0600, &error);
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
