#pragma once
// The standard domain kept in a JSON file. The whole document lives in memory; every change
// is written to disk by a writer thread, atomically (temp file, fsync, rename, mode 0600),
// bursts of changes coalescing into one write. The file is never read through a link or from
// a named pipe, and is made the user's alone when found open to others. A file that is not a
// settings document at all is moved aside (kept next to it, with a log line) and never
// overwritten; a document with some entries that cannot be decoded keeps every other entry,
// and a private copy of the whole file is kept next to it before it is written again.
// Any thread may read and write; the destructor writes whatever is still pending.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/defaults/defaults.h"

namespace ondrel {

class FileDefaults final : public Defaults {
  public:
    explicit FileDefaults(std::filesystem::path file);
    ~FileDefaults() override;
    FileDefaults(const FileDefaults&) = delete;
    FileDefaults& operator=(const FileDefaults&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::vector<std::string> keys() const override;
    // Writes every change made before the call; true when all of them are on disk.
    bool flush() override;

    // Where an unreadable or partly unreadable file found at start was kept, if one was.
    std::optional<std::filesystem::path> damagedCopy() const;
    // False when an unreadable file could not be moved aside (or a partly unreadable one
    // copied): then changes stay in memory only, so that the file is never replaced.
    bool isWritable() const;

  protected:
    std::optional<DefaultsValue> stored(const std::string& key) const override;
    void setStored(const std::string& key, DefaultsValue value) override;
    void removeStored(const std::string& key) override;

  private:
    void load();
    void keepPartlyDamaged(const std::string& bytes,
                           const std::vector<std::pair<std::string, std::string>>& dropped);
    void changed();
    bool writePending();
    void writerLoop();

    const std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    DefaultsDictionary values_;
    uint64_t generation_ = 0;  // bumped by every change
    uint64_t written_ = 0;     // the generation now on disk
    uint64_t attempted_ = 0;   // the last generation the writer tried
    bool writable_ = true;
    bool stopping_ = false;
    std::optional<std::filesystem::path> damagedCopy_;

    std::mutex writeMutex_;  // one file write at a time, newest state last
    std::thread writer_;
};

}  // namespace ondrel
