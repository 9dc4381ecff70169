#pragma once
// The colours of every view: one Theme holding one of two palettes, Onyx (dark) and Bone
// (light, paper-like). Colours are RGB values on a 0–255 scale, turned into QColor only where
// they are drawn, at the opacity the drawing chooses. Values; any thread.

#include <QColor>
#include <QRectF>
#include <array>

#include "core/settings/appearance.h"

class QPainter;

namespace ondrel {

struct RGB {
    double r = 0, g = 0, b = 0;
    bool operator==(const RGB&) const = default;
    QColor color(double opacity = 1.0) const {
        return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0),
                                float(opacity));
    }
};

struct Palette {
    RGB shell;
    RGB well;
    double wellAlpha;
    RGB menu;
    RGB backing;
    RGB ink;
    bool isPaper;
    std::array<RGB, 5> ramp;
    int accentIndex;
    RGB accentInk;
    RGB priming;
    RGB fault;

    static const Palette& onyx();
    static const Palette& bone();
    bool operator==(const Palette&) const = default;
};

struct Theme {
    Palette palette = Palette::onyx();

    // The palette rule: dark → Onyx, light → Bone, auto follows the system's scheme.
    static Theme forAppearance(Appearance appearance, bool systemDark);

    // Any integer lands on a hue: −1 is the last ramp entry, 7 the third.
    RGB hue(int index) const;
    RGB accent() const { return palette.ramp[size_t(palette.accentIndex)]; }
};

// Every drawing of the desk (strips, knobs, faders, keys, cards) uses this fixed Onyx theme,
// whatever the appearance.
namespace Desk {
const Theme& theme();
}

// The 1-pixel rim along the top 12 % of a card or sheet of corner radius `radius`: ink at 0.07
// on Onyx, white at 0.7 on Bone, fading to nothing.
void paintTopHighlight(QPainter& painter, const QRectF& rect, double radius, const Theme& theme);

}  // namespace ondrel
