#pragma once
// Icons as path data on a 256-unit square, keyed by the symbol names the views ask for
// (vendored from an openly licensed icon set; see resources/icons/phosphor). Pure.

#include <QPainterPath>
#include <QRectF>
#include <string_view>
#include <vector>

class QColor;
class QPainter;

namespace ondrel {

struct SymbolPath {
    const char* name;    // the symbol name views use, e.g. "airplayaudio"
    const char* source;  // the icon set's own file it came from
    const char* commands;
};

const std::vector<SymbolPath>& symbolPaths();
// The path data of a symbol, or nullptr.
const char* symbolCommands(std::string_view name);

// The path of 256-unit data scaled to the smaller side of `rect` and centred in it; empty for
// a rectangle without area. Never mirrored for right-to-left layout.
QPainterPath phosphorPath(const char* commands, const QRectF& rect);
// Fills the symbol's path (icons of the set are filled outlines) in `rect`.
void paintSymbol(QPainter& painter, std::string_view name, const QRectF& rect, const QColor& color);

}  // namespace ondrel
