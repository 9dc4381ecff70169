#pragma once
// Artwork of the playing track kept as a file that the senders and the phones can read: one
// file per image in a folder private to the user, named after the bytes' FNV-1a 64-bit hash
// with the extension of the image's real type (the Cast stream server types artwork by it).
// The file last staged is deleted when another replaces it. Any one thread at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace ondrel {

class ArtworkStage {
  public:
    // The folder, made private (0700, owned by this user) when first needed; none when no
    // such folder can be had.
    using FolderSource = std::function<std::optional<std::filesystem::path>()>;
    // $XDG_RUNTIME_DIR/ondrel/nowplaying (or the private fallback runtime folder's).
    static std::optional<std::filesystem::path> defaultFolder();

    explicit ArtworkStage(FolderSource folder = defaultFolder) : folder_(std::move(folder)) {}

    static uint64_t fnv1a64(std::span<const uint8_t> bytes);
    // ".jpg" or ".png" by the bytes' signature; none for anything else.
    static std::optional<std::string> extensionOf(std::span<const uint8_t> bytes);

    // Stages the image and returns its file; the same bytes as last time are not written
    // again. None when the bytes are empty, not a JPEG or PNG, or cannot be written.
    std::optional<std::string> stage(std::span<const uint8_t> bytes);
    const std::optional<std::string>& current() const { return current_; }
    // Forgets the current file (it stays on disk, as a new picture may name it again).
    void forget() { current_.reset(); }

  private:
    FolderSource folder_;
    std::optional<std::string> current_;
};

}  // namespace ondrel
