#pragma once
// The frosted glass behind the stage's cards (dark) and the shelf's buttons (light): a
// translucent frost (a blur of what lies behind, tinted), a hairline rim, a top-lit sheen and a
// soft drop shadow, opaque with reduced transparency and with a brighter rim with increased
// contrast (the kit's values). Main thread.

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace ondrel {

// `behind`, when given, is what lies under the shape's bounding box (in the painter's units,
// any pixel ratio): the frost blurs it. Without it the frost is a plain tint.
void paintStageGlass(QPainter& p, const QPainterPath& shape, bool dark,
                     const QImage& behind = QImage());

}  // namespace ondrel
