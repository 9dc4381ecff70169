#include "core/nowplaying/artwork_stage.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "platform/files/file_write.h"
#include "platform/process/process_error.h"
#include "platform/process/runtime_dir.h"

namespace ondrel {

namespace fs = std::filesystem;

std::optional<fs::path> ArtworkStage::defaultFolder() {
    try {
        const fs::path folder = privateRuntimeDir() / "nowplaying";
        ensurePrivateFolder(folder);
        return folder;
    } catch (const ProcessError&) {
        return std::nullopt;
    }
}

uint64_t ArtworkStage::fnv1a64(std::span<const uint8_t> bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::optional<std::string> ArtworkStage::extensionOf(std::span<const uint8_t> bytes) {
    static constexpr uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
    static constexpr uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto startsWith = [&bytes](std::span<const uint8_t> signature) {
        return bytes.size() >= signature.size() &&
               std::equal(signature.begin(), signature.end(), bytes.begin());
    };
    if (startsWith(jpeg)) return ".jpg";
    if (startsWith(png)) return ".png";
    return std::nullopt;
}

std::optional<std::string> ArtworkStage::stage(std::span<const uint8_t> bytes) {
    const std::optional<std::string> extension = extensionOf(bytes);
    if (!extension) return std::nullopt;
    char name[32];
    std::snprintf(name, sizeof name, "%016" PRIx64, fnv1a64(bytes));
    const std::optional<fs::path> folder = folder_ ? folder_() : std::nullopt;
    if (!folder) return std::nullopt;
    const std::string path = (*folder / (std::string(name) + *extension)).string();
    if (current_ == path) return path;
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!replaceFileAtomically(path, content, 0600)) return std::nullopt;
    if (current_ && *current_ != path) {
        std::error_code ignored;
        fs::remove(*current_, ignored);
    }
    current_ = path;
    return path;
}

}  // namespace ondrel
