#pragma once
// Artwork paths come from the now-playing adapter, an outside program. Before a path reaches
// the image decoder it must name a regular file (a device or a named pipe could stall the
// decoder for ever), of a size an album cover can have, whose header gives a picture small
// enough to decode without holding gigabytes. Pure checks; any thread.

#include <cstdint>
#include <string>

namespace ondrel {

struct GuestArtwork {
    GuestArtwork() = delete;

    static constexpr std::uintmax_t maxFileBytes = 32ull * 1024 * 1024;
    static constexpr int maxSidePixels = 16'384;
    static constexpr std::int64_t maxPixels = 64ll * 1024 * 1024;

    // True when `path` names (through any symbolic links) a regular file of at most
    // maxFileBytes whose picture, as its header declares it, is within the pixel caps. Where
    // the image library is missing, only the file checks apply (nothing is decoded then).
    static bool mayDecode(const std::string& path);

    // The pixel caps alone.
    static bool pictureFits(int width, int height);
};

}  // namespace ondrel
