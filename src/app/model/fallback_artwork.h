#pragma once
// The picture network outputs show when what plays comes without artwork: the bundled
// "artwork-fallback.png", or else the application icon's PNG written once into the user's
// private cache folder. Any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace ondrel::FallbackArtwork {

// Renders the application icon as a 600 × 600 PNG; none when there is no icon to draw. The
// application installs one (it owns the drawing); the model has none of its own.
using IconRenderer = std::function<std::optional<std::vector<uint8_t>>()>;

// The bundled resource when `resources` holds it; else the renderer's PNG written as
// "ondrel-icon-artwork.png" into `folder` (made private to the user first) through a temporary
// file and a rename, so a reader never sees half a file; none on any failure.
std::optional<std::filesystem::path> make(const std::optional<std::filesystem::path>& resources,
                                          const IconRenderer& renderer,
                                          const std::filesystem::path& folder);

// $XDG_CACHE_HOME/ondrel, else ~/.cache/ondrel; empty without a home folder (nothing is
// written then).
std::filesystem::path defaultFolder();

}  // namespace ondrel::FallbackArtwork
