#pragma once
// The block loop every build of the trace's columns shares. Each build includes it after its
// target pragma with its own `Lanes` (the vector of floats, its square root, least, greatest,
// whether any lane is below, and the laying of a row of coverages), so the loop is built for that
// processor; everything here is the including file's own.

#include <algorithm>
#include <cstring>

#include "core/visual/shape_raster.h"
#include "core/visual/trace_columns.h"

namespace ondrel {
namespace {

// A segment whose rows span more than this many is cut to the part within a block's reach.
constexpr int tallRows = 16;

inline int clampRowOf(float y, int height) {
    if (!(y > 0)) return 0;
    if (y >= float(height)) return height;
    return int(y);
}

// The first row at or below y (the least whole number not under it), held inside 0 … height.
inline int firstRowFrom(float y, int height) {
    const int i = clampRowOf(y, height);
    return i < height && float(i) < y ? i + 1 : i;
}

// A pixel is covered by its centre's distance from the line: fully within the pen less half a
// pixel, not at all past it plus half a pixel, linearly between (the area a straight edge cuts
// from a pixel, averaged over its directions). The nearest segment decides, which rounds the
// joins and the ends as the pen does. The pixels go a tile at a time, `Lanes::columns` wide and
// `Lanes::rows` tall (a steep trace wastes less of a tile that is narrow and tall): each tile of a
// block of columns gathers its pixels' least squared distance from the segments within reach,
// then takes their square roots and lays them together. A pixel's distance from a segment is
// worked out from the pixel and the segment alone, whatever the tile, and the segments and rows
// looked at reach a little past the pen, so that however the tiles are cut every pixel meets the
// same segments and takes the same coverage.
template <class Lanes>
RowSpan strokeBlocks(const TraceColumns& job) {
    using V = typename Lanes::V;
    constexpr int lanes = Lanes::columns * Lanes::rows, columns = Lanes::columns,
                  rows = Lanes::rows;
    RowSpan touched;
    // Held here: the compiler cannot tell the job from the pixels the tiles are stored to.
    const int height = job.target.height;
    const size_t stride = size_t(job.target.stride);
    std::uint32_t* const pixels = job.target.pixels;
    const std::uint32_t* const shades = job.shades;
    const std::uint32_t paint = job.paint;
    const float *const sx = job.segments.x, *const sy = job.segments.y,
                       *const sdx = job.segments.dx, *const sdy = job.segments.dy,
                       *const sinverse = job.segments.inverse, *const sleft = job.segments.left,
                       *const sright = job.segments.right;
    const int *const sfirst = job.segments.first, *const send = job.segments.end;
    const size_t count = job.count;
    float* const cover = job.cover;  // a tile's lanes for each tile of rows
    const float reach = job.reach, bound = job.bound;
    V across, down;  // each lane's pixel centre within its tile
    for (int i = 0; i < lanes; ++i)
        across[i] = 0.5f + float(i % columns), down[i] = 0.5f + float(i / columns);
    const V reachV = V{} + reach, one = V{} + 1.0f, zero = V{}, nothing = V{} + reach * reach;
    size_t window = 0;  // the first segment that can reach the block
    for (int c = job.first; c < job.last; c += columns) {
        const int inside = std::min(columns, job.last - c);
        const float px0 = float(c) + 0.5f;
        const float xa = px0 - bound, xb = px0 + float(columns - 1) + bound;
        const V px = across + float(c);
        while (window + 1 < count && sright[window] < xa) ++window;
        int from = height, to = 0;
        for (size_t k = window; k < count; ++k) {
            const float left = sleft[k], right = sright[k];
            if (left > xb) break;
            if (right < xa) continue;
            // The segment's rows within reach of the block: all of its own, or when it is tall
            // and reaches past the block, those of the part within the block's reach. (Cutting
            // a short one costs more than the few rows it saves; any rows past the pen's reach
            // lay nothing.)
            int r0 = sfirst[k], r1 = send[k];
            // Held in registers: the compiler cannot tell the segments from the tiles stored to.
            const float gx = sx[k], gy = sy[k], gdx = sdx[k], gdy = sdy[k], inverse = sinverse[k];
            if (r1 - r0 > tallRows && gdx != 0 && (left < xa || right > xb)) {
                const auto yAt = [&](float x) {
                    return gy + gdy * std::clamp((x - gx) / gdx, 0.0f, 1.0f);
                };
                const float ya = yAt(xa), yb = yAt(xb);
                r0 = firstRowFrom(std::min(ya, yb) - bound - 0.5f, height);
                r1 = clampRowOf(std::max(ya, yb) + bound + 0.5f, height);
            }
            if (r0 >= r1) continue;
            r0 -= r0 % rows;  // tiles start on whole multiples of their height
            from = std::min(from, r0), to = std::max(to, r1);
            const V qx = px - gx;
            const V qxdx = qx * gdx;
            V centre = down + float(r0);  // the pixels' centres, exact
            float* at = cover + size_t(r0 / rows) * lanes;
            for (int r = r0; r < r1; r += rows, centre += float(rows), at += lanes) {
                const V qy = centre - gy;
                const V along = (qxdx + qy * gdy) * inverse;
                const V t = Lanes::least(Lanes::greatest(along, zero), one);
                const V ex = qx - t * gdx, ey = qy - t * gdy;
                V held;
                std::memcpy(&held, at, sizeof held);
                held = Lanes::least(ex * ex + ey * ey, held);
                std::memcpy(at, &held, sizeof held);
            }
        }
        if (from >= to) continue;
        std::uint32_t* row = pixels + size_t(from) * stride + size_t(c);
        float* at = cover + size_t(from / rows) * lanes;
        for (int r = from; r < to; r += rows, row += rows * stride, at += lanes) {
            V d2;
            std::memcpy(&d2, at, sizeof d2);
            std::memcpy(at, &nothing, sizeof d2);
            if (!Lanes::anyBelow(d2, nothing)) continue;  // no ink in this tile
            const V u = Lanes::least(Lanes::greatest(reachV - Lanes::root(d2), zero), one);
            Lanes::lay(row, int(stride), u * 255.0f + 0.5f, shades, paint, inside,
                       std::min(rows, height - r));
        }
        // The last tile may reach a row past the segments' (never past the target).
        touched.include({from, std::min(from + (to - from + rows - 1) / rows * rows, height)});
    }
    return touched;
}

}  // namespace
}  // namespace ondrel
