#include "core/guests/guest_artwork.h"

#include <filesystem>
#include <system_error>

#ifdef ONDREL_HAVE_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

namespace ondrel {

bool GuestArtwork::pictureFits(int width, int height) {
    if (width < 1 || height < 1 || width > maxSidePixels || height > maxSidePixels) return false;
    return static_cast<std::int64_t>(width) * height <= maxPixels;
}

bool GuestArtwork::mayDecode(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > maxFileBytes) return false;
#ifdef ONDREL_HAVE_GDK_PIXBUF
    // Reads only as far as the header that declares the picture's size.
    int width = 0, height = 0;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return false;
    return pictureFits(width, height);
#else
    return true;
#endif
}

}  // namespace ondrel
