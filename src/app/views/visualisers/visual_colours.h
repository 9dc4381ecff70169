#pragma once
// The visualisers' colours: the theme's channels as the frame steps read them, and back into
// QColor where they are drawn.

#include <QColor>

#include "app/views/kit/theme.h"
#include "core/visual/spectrum_drawings.h"

namespace ondrel {

inline LayerRgb layerRgb(const RGB& c) {
    return {c.r, c.g, c.b};
}

inline QColor qColor(const LayerRgb& c, double opacity = 1.0) {
    return RGB{c.r, c.g, c.b}.color(opacity);
}

inline DrawPalette drawPalette(const Theme& theme) {
    const Palette& p = theme.palette;
    return {layerRgb(p.backing), layerRgb(p.ink), layerRgb(p.priming)};
}

}  // namespace ondrel
