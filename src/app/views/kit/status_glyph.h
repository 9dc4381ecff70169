#pragma once
// The status image of the tray icon, drawn from the application's own path data: a ring split
// at its left and right, with a waveform across it while sending or a flat bar while idle, and
// a dot at the top-right corner when something needs attention. Black on transparent (the
// caller tints it); one image per glyph, made once and kept. Main thread.

#include <QImage>
#include <QPainterPath>

namespace ondrel {

enum class StatusGlyph { sending, idle, attentionSending, attentionIdle };

namespace StatusGlyphArt {
extern const char* const upperRing;
extern const char* const lowerRing;
extern const char* const wave;
}  // namespace StatusGlyphArt

namespace StatusGlyphImage {
// The glyph's path in an image `size` px square (artwork box centred, 94 % of the height).
QPainterPath path(StatusGlyph glyph, double size);
// A new image of `size` logical px at the device pixel ratio.
QImage make(StatusGlyph glyph, double size, double devicePixelRatio = 1.0);
// make() at 18 px, once per glyph: the same image object every time.
const QImage& cached(StatusGlyph glyph);
}  // namespace StatusGlyphImage

}  // namespace ondrel
