#pragma once
// Painting what an update asks for in short bands, each clipped to itself. A widget under the
// meters is repainted several times a second in a region of several rectangles; under such a
// clip Qt's raster engine fills row by row and hands a fill taller than about a hundred rows to
// its thread pool and waits for it, which costs more than the filling. Under a clip of one short
// rectangle it draws at once on the calling thread. Main thread.

#include <QRegion>
#include <functional>

class QPainter;

namespace ondrel {

// Calls `paint` once for each band of `region` (at most 64 device rows high), with the
// painter's clip set to that band; the painter's clip is off afterwards.
void paintInBands(QPainter& painter, const QRegion& region, qreal devicePixelRatio,
                  const std::function<void(const QRect& band)>& paint);

}  // namespace ondrel
