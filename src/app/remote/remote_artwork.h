#pragma once
// The artwork a phone shows for what is playing: one JPEG thumbnail (640 px on its longest
// side, quality 80) for the current track, made once per track. A file over 32 MiB, or one the
// image reader refuses, gives none; a failed file is tried again only once its size or
// modification time changes. A thumbnail whose artwork line would pass the phone's 4 MiB line
// limit is not kept. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

class RemoteArtwork {
  public:
    static constexpr int64_t maxFileBytes = int64_t{32} << 20;
    static constexpr int maxPixels = 640;
    static constexpr int jpegQuality = 80;

    // The JPEG thumbnail of an image file; none when it cannot be made.
    static std::optional<std::vector<uint8_t>> thumbnail(const std::string& path);

    // The key under which the track's artwork is kept, making the thumbnail when the track is
    // new; none when there is no artwork for it. A track without a file keeps the previous
    // thumbnail cached but names none.
    std::optional<std::string> keyFor(const std::string& trackKey,
                                      const std::optional<std::string>& path);
    // The bytes kept under `key`; none when that is not the current track's.
    const std::vector<uint8_t>* bytes(const std::string& key) const;

  private:
    struct FileStamp {
        std::string path;
        int64_t size = -1;
        int64_t modified = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const std::string& path);

    std::string cachedKey_;
    std::vector<uint8_t> cachedBytes_;
    std::optional<FileStamp> failed_;  // the file that last failed, as it was then
};

}  // namespace ondrel
