#include "app/model/fallback_artwork.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/process/runtime_dir.h"

namespace ondrel::FallbackArtwork {

namespace fs = std::filesystem;

namespace {

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

fs::path defaultFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
        return fs::path(cache) / "ondrel";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / ".cache" / "ondrel";
}

std::optional<fs::path> make(const std::optional<fs::path>& resources, const IconRenderer& renderer,
                             const fs::path& folder) {
    std::error_code error;
    if (resources) {
        fs::path bundled = *resources / "artwork-fallback.png";
        if (fs::is_regular_file(bundled, error)) return bundled;
    }
    if (!renderer) return std::nullopt;
    const std::optional<std::vector<uint8_t>> png = renderer();
    if (!png || png->empty()) return std::nullopt;

    try {
        fs::create_directories(folder, error);
        ensurePrivateFolder(folder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const fs::path target = folder / "ondrel-icon-artwork.png";
    std::string temp = (folder / "ondrel-icon-artwork.XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::nullopt;
    const bool written = writeAll(fd, *png) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return std::nullopt;
    }
    return target;
}

}  // namespace ondrel::FallbackArtwork
