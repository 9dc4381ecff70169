#include "core/guests/guest_artwork.h"

#include <sys/stat.h>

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
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (static_cast<std::uintmax_t>(info.st_size) > maxFileBytes) return false;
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
