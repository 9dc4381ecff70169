#pragma once
// Writing files so that a crash, a reader or a link planted by someone else never sees or
// causes a half-written or misplaced file. Any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

// Creates `folder` and its missing parents, each new one private to the user (mode 0700).
// Existing folders are left as they are. False with the reason in `error` when it fails.
bool makeFolders(const std::filesystem::path& folder, std::string* error = nullptr);

// Replaces `path` with `bytes`: written to a new temporary file of a unique name in the same
// folder (created exclusively, so no planted link is followed), given `mode`, flushed to
// disk, then renamed over `path`. A reader sees the old file or the new one, never a mix.
// The folder must exist. False with the reason in `error`; the old file is then untouched
// and no temporary file is left.
bool replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode,
                           std::string* error = nullptr);

// Replaces `path` with a copy of the regular file `source`, the same way: a temporary file of
// a unique name beside `path`, given `mode`, flushed, then renamed over it. False with the
// reason in `error`; whatever was at `path` is then untouched and no temporary file is left.
bool copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& path,
                        unsigned mode, std::string* error = nullptr);

// Whether `path` lies on a file system mounted read-only; none when that cannot be read.
std::optional<bool> isOnReadOnlyMount(const std::filesystem::path& path);

// Creates `path` as a new file (never replacing anything, never through a link) holding
// `bytes`, flushed to disk. False when something is there already or it cannot be written.
bool createNewFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode,
                   std::string* error = nullptr);

// A file that is only ever appended to, opened on the first write. A link planted at the
// path is refused rather than followed. One thread at a time.
class AppendOnlyFile {
  public:
    explicit AppendOnlyFile(std::filesystem::path path, unsigned mode = 0644)
        : path_(std::move(path)), mode_(mode) {}
    ~AppendOnlyFile() { close(); }
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

    // Opens the file when it is not open (creating it when missing); false when it cannot
    // be opened.
    bool open();
    // Appends every byte; false when the file cannot be opened or a write fails.
    bool append(std::string_view bytes);
    void close();

  private:
    std::filesystem::path path_;
    unsigned mode_;
    int fd_ = -1;
};

}  // namespace ondrel
