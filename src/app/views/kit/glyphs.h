#pragma once
// Pictograms of outputs: one line drawing per device kind on a 20-unit grid (anchored at the
// rectangle's top-left, never mirrored), stroked at 1.4 grid units; and the glyph of an output
// row: a warning triangle when it needs attention, else AirPlay, a phone for a guest, a screen
// for Cast, else the device's pictogram (a speaker when the kind is unknown). Pure painting.

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <optional>
#include <string_view>

#include "core/engine/audio_devices.h"

class QPainter;

namespace ondrel {

QPainterPath deviceGlyphPath(DeviceKind kind, const QRectF& rect);
void paintDeviceIcon(QPainter& painter, DeviceKind kind, const QRectF& square, const QColor& ink);

// What an output row shows, and at which size (scale 1: the output strip).
struct OutputGlyphChoice {
    std::string_view symbol;  // empty: the device pictogram
    DeviceKind kind = DeviceKind::speaker;
    double size = 17;
};
OutputGlyphChoice chooseOutputGlyph(bool hasAirPlay, bool hasGuest, bool hasCast,
                                    std::optional<DeviceKind> kind, bool attention, double scale);
void paintOutputGlyph(QPainter& painter, const OutputGlyphChoice& choice, QPointF centre,
                      const QColor& ink);

}  // namespace ondrel
