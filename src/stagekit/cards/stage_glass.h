#pragma once
// The frosted glass behind the stage's cards (dark) and the shelf's buttons (light): a
// translucent fill, a hairline rim, a top-lit sheen and a soft drop shadow, opaque with reduced
// transparency and with a brighter rim with increased contrast (the kit's values). Main thread.

#include <QPainter>
#include <QPainterPath>

namespace ondrel {

void paintStageGlass(QPainter& p, const QPainterPath& shape, bool dark);

}  // namespace ondrel
