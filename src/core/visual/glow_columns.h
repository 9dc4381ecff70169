#pragma once
// The steps of glowTrace() that have a build for AVX2 beside the one that runs everywhere; both
// give the same values. Main thread.

#include <cstddef>
#include <cstdint>

#include "core/visual/shape_raster.h"

namespace ondrel {

// Each segment of a glow's trace, a plane a quantity: its ends left to right (xa, ya, xb, yb;
// the layer's pixels) and its length, and what it lays: `column` −1 nothing (an end not finite
// or off the layer), −2 ink over several columns, else the one column it lies in, into which it
// lays `share` of ink.
struct GlowSegments {
    float *xa = nullptr, *ya = nullptr, *xb = nullptr, *yb = nullptr, *length = nullptr,
          *share = nullptr;
    int* column = nullptr;
};

#if defined(__x86_64__) || defined(__i386__)
namespace glow_avx2 {
// Segments [0, count) of `trace` (count + 1 points; a point at (x × scale − originX,
// y × scale − originY)) into a layer `w` columns wide, for a stroke `width` wide, a whole number
// of eights at a time; returns how many it filled.
size_t prepareSegments(const GlowSegments& out, const TracePoint* trace, size_t count,
                       double originX, double originY, double scale, float width, int w);
// The glow's columns two at a time, four rows at once; returns the first column left to lay.
int layColumns(const PixelTarget& layer, const float* top, const float* bottom, const float* ink,
               std::uint32_t paint);
}  // namespace glow_avx2
#endif

}  // namespace ondrel
