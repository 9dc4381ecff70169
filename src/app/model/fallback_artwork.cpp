#include "app/model/fallback_artwork.h"

#include <string>
#include <string_view>
#include <system_error>

#include "platform/files/file_write.h"
#include "platform/files/user_folders.h"
#include "platform/process/runtime_dir.h"

namespace ondrel::FallbackArtwork {

namespace fs = std::filesystem;

fs::path defaultFolder() {
    try {
        return userCacheFolder() / "ondrel";
    } catch (const HomeFolderError&) {
        return {};
    }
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
    if (!png || png->empty() || folder.empty()) return std::nullopt;

    try {
        fs::create_directories(folder, error);
        ensurePrivateFolder(folder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const fs::path target = folder / "ondrel-icon-artwork.png";
    const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
    if (!replaceFileAtomically(target, bytes, 0600)) return std::nullopt;
    return target;
}

}  // namespace ondrel::FallbackArtwork
