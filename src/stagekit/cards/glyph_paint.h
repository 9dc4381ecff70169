#pragma once
// Draws one stage glyph: its 20-unit box scaled to `size` points and centred in `box`, strokes
// `weight` glyph units wide with round caps and joins, each part at its own opacity. Main thread.

#include <QColor>
#include <QPainter>
#include <QRectF>

#include "stagekit/stage/stage_glyph.h"

namespace ondrel {

void paintGlyph(QPainter& p, StageGlyph glyph, QRectF box, double size, double weight,
                const QColor& colour);

}  // namespace ondrel
