#pragma once
// The radial figure drawn straight into 32-bit premultiplied ARGB pixels, each shape over what
// the pixels hold: rings (the halo and the inner circle) and spokes (straight strokes with flat
// ends shading from one opacity to another along their length). A pixel's coverage comes from
// its centre's distance to the shape's edges, full within half a pixel inside them and none
// half a pixel past them. The raster engine cost more than the whole frame's budget for them,
// waking its thread pool for every shaded spoke. Main thread.

#include <cstdint>

#include "core/visual/shape_raster.h"
#include "core/visual/wave_layer.h"

namespace ondrel {

// Strokes the circle about (cx, cy) of radius r with a pen `halfWidth` to each side, in
// `paint` (premultiplied); device pixels. Returns the rows touched.
RowSpan strokeRing(const PixelTarget& target, double cx, double cy, double r, double halfWidth,
                   std::uint32_t paint);

// Strokes the segment from (x0, y0) to (x1, y1) with flat ends and a pen `halfWidth` to each
// side, device pixels, in `colour` at an opacity going linearly from opacity0 at the start to
// opacity1 at the end (held past them). Returns the rows touched.
RowSpan fillSpoke(const PixelTarget& target, double x0, double y0, double x1, double y1,
                  double halfWidth, const LayerRgb& colour, double opacity0, double opacity1);

}  // namespace ondrel
