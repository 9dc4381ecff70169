#pragma once
// The application icon drawn as the fallback artwork that network outputs show when what plays
// comes without a cover. Main thread (it paints with Qt).

#include <QIcon>
#include <cstdint>
#include <optional>
#include <vector>

namespace ondrel {

// The icon scaled into a square of `side` pixels and encoded as PNG; none for an empty icon or
// when encoding fails.
std::optional<std::vector<uint8_t>> iconArtworkPNG(const QIcon& icon, int side = 600);

// Hands the model a renderer of the application's window icon.
void installIconArtwork();

}  // namespace ondrel
