#pragma once
// The inner loop of strokeTrace(): the pixel columns of a trace a block at a time, each block as
// wide as the processor's vectors. Every build computes each pixel's coverage with the same
// operations in the same order, so all of them lay the same bytes. Main thread.

#include <cstddef>
#include <cstdint>

#include "core/visual/shape_raster.h"

#if defined(__x86_64__) || defined(__i386__)
#define ONDREL_TRACE_X86 1
#endif

namespace ondrel {

// A trace's segments, x rising, each quantity in a plane of its own: the start of each (x, y),
// its step to the next point (dx, dy), 1 / its length² or 0 (inverse), its least and greatest x
// (left, right), and the rows [first, end) within the bound (see TraceColumns) of it.
struct SegmentPlanes {
    float *x = nullptr, *y = nullptr, *dx = nullptr, *dy = nullptr, *inverse = nullptr,
          *left = nullptr, *right = nullptr;
    int *first = nullptr, *end = nullptr;
};

// One trace ready for its columns: its segments, its paint and the paint at each coverage, and
// the scratch of eight floats a row (height + 1 rows) holding the reach squared everywhere, as
// the columns leave it.
struct TraceColumns {
    PixelTarget target;
    SegmentPlanes segments;
    size_t count = 0;
    float* cover = nullptr;
    const std::uint32_t* shades = nullptr;
    std::uint32_t paint = 0;  // premultiplied
    float reach = 0;          // the pen's half width and half a pixel
    float bound = 0;  // the reach and a little more, where the segments and rows are looked for
    int first = 0, last = 0;  // the columns that can take ink
};

#if ONDREL_TRACE_X86
namespace trace_avx2 {
// Tiles of four columns by two rows; only on processors with AVX2.
RowSpan strokeColumns(const TraceColumns& job);
// The planes of segments [0, count) from `points` (count + 1 of them, at `scale` device pixels a
// point) a whole number of eights at a time, as the four-column build works out each; returns
// how many it filled.
size_t prepareSegments(const SegmentPlanes& out, const TracePoint* points, size_t count,
                       double scale, float bound, int height);
}  // namespace trace_avx2
#endif

}  // namespace ondrel
