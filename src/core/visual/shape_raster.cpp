#include "core/visual/shape_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/visual/glow_columns.h"
#include "core/visual/premultiplied_pixel.h"
#include "core/visual/sheet_raster.h"
#include "core/visual/trace_columns.h"
#include "core/visual/trace_columns_kernel.h"

namespace ondrel {

namespace {

inline int clampRow(float y, int height) {
    return clampRowOf(y, height);
}

inline int clampRow(double y, int height) {
    if (!(y > 0)) return 0;
    if (y >= height) return height;
    return int(y);
}

// A coordinate held where the arithmetic stays finite; one that is not a number lies at 0.
inline double tame(double v) {
    return v == v ? std::clamp(v, -1e5, 1e5) : 0.0;
}

// Tiles of four columns by one row, in the vectors every processor here has.
struct FourLanes {
    using V = float __attribute__((vector_size(16)));
    static constexpr int columns = 4, rows = 1;

    // √v, exactly as the scalar square root gives it.
    static V root(V v) {
#if defined(__SSE2__)
        return V(_mm_sqrt_ps(__m128(v)));
#else
        return V{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
    }

    // The lesser and the greater of each pair, as the vector instructions give them (the
    // second when either is not a number).
    static V least(V a, V b) {
#if defined(__SSE2__)
        return V(_mm_min_ps(__m128(a), __m128(b)));
#else
        return a < b ? a : b;
#endif
    }

    static V greatest(V a, V b) {
#if defined(__SSE2__)
        return V(_mm_max_ps(__m128(a), __m128(b)));
#else
        return a > b ? a : b;
#endif
    }

    // Whether any of a's lanes is less than b's.
    static bool anyBelow(V a, V b) {
#if defined(__SSE2__)
        return _mm_movemask_ps(_mm_cmplt_ps(__m128(a), __m128(b))) != 0;
#else
        return a[0] < b[0] || a[1] < b[1] || a[2] < b[2] || a[3] < b[3];
#endif
    }

    // `shades[c]` (the paint at coverage c) laid over the first `inside` of four neighbouring
    // pixels, each at its coverage (0 … 255.5, truncated to a byte), as over() lays it.
    static void lay(std::uint32_t* pixels, int, V coverage, const std::uint32_t* shades,
                    std::uint32_t, int inside, int) {
#if defined(__SSE2__)
        const __m128i c32 = _mm_cvttps_epi32(__m128(coverage));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(c32, _mm_setzero_si128())) == 0xffff) return;
        if (inside == 4) {
            alignas(16) std::int32_t c[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(c), c32);
            const __m128i s = _mm_setr_epi32(int(shades[c[0]]), int(shades[c[1]]),
                                             int(shades[c[2]]), int(shades[c[3]]));
            const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
            const auto scaled = [&](__m128i x, __m128i a) {
                const __m128i t = _mm_mullo_epi16(x, a);
                return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half),
                                      8);
            };
            // 255 − each shade's alpha, in all four 16-bit channels of its pixel.
            const __m128i inverse = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
            const __m128i twice = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
            const __m128i low =
                scaled(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(twice, twice));
            const __m128i high =
                scaled(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(twice, twice));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels),
                             _mm_add_epi8(_mm_packus_epi16(low, high), s));
            return;
        }
#endif
        for (int i = 0; i < inside; ++i) {
            const std::uint32_t c8 = std::uint32_t(coverage[i]);
            if (c8 != 0) pixels[i] = over(shades[c8], pixels[i]);
        }
    }
};

#if ONDREL_TRACE_X86
bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
#endif

// The widest build this processor runs, found once while the library loads.
const int widestTraceBuild = traceBuildRuns(1) ? 1 : 0;

}  // namespace

bool traceBuildRuns(int build) {
#if ONDREL_TRACE_X86
    if (build == 1) return hasAvx2();
#endif
    return build == 0;
}

void RowSpan::include(const RowSpan& other) {
    if (other.top >= other.bottom) return;
    if (top >= bottom) {
        *this = other;
        return;
    }
    top = std::min(top, other.top);
    bottom = std::max(bottom, other.bottom);
}

RowSpan strokeTrace(const PixelTarget& target, std::span<const TracePoint> points, double scale,
                    double halfWidth, std::uint32_t paint, TraceScratch& scratch) {
    settleVectorState();
    const size_t n = points.size();
    const int width = target.width, height = target.height;
    if (n < 2 || width <= 0 || height <= 0 || (paint >> 24) == 0 || !(halfWidth > 0)) return {};
    // Eight floats a row, as much as any build's tiles take.
    if (scratch.cover.size() < 8 * (size_t(height) + 1))
        scratch.cover.assign(8 * (size_t(height) + 1), 0.0f);
    TraceColumns job;
    job.reach = float(halfWidth) + 0.5f;
    // Segments and rows are looked for a 64th of a pixel past the reach, so that rounding never
    // leaves out one that a pixel has within it.
    job.bound = job.reach + 1.0f / 64;
    const size_t count = n - 1;
    if (scratch.geometry.size() < 7 * count) scratch.geometry.resize(7 * count);
    if (scratch.rows.size() < 2 * count) scratch.rows.resize(2 * count);
    SegmentPlanes& g = job.segments;
    float* const planes = scratch.geometry.data();
    g.x = planes, g.y = g.x + count, g.dx = g.y + count, g.dy = g.dx + count;
    g.inverse = g.dy + count, g.left = g.inverse + count, g.right = g.left + count;
    g.first = scratch.rows.data(), g.end = g.first + count;
    const int build =
        scratch.build < 0 || !traceBuildRuns(scratch.build) ? widestTraceBuild : scratch.build;
    size_t k = 0;
#if ONDREL_TRACE_X86
    if (build == 1)
        k = trace_avx2::prepareSegments(g, points.data(), count, scale, job.bound, height);
#endif
    for (; k < count; ++k) {
        const float x = float(tame(points[k].x * scale)), y = float(tame(points[k].y * scale));
        const float dx = float(tame(points[k + 1].x * scale)) - x,
                    dy = float(tame(points[k + 1].y * scale)) - y;
        const float length2 = dx * dx + dy * dy;
        g.x[k] = x, g.y[k] = y, g.dx[k] = dx, g.dy[k] = dy;
        g.inverse[k] = length2 > 0 ? 1 / length2 : 0;
        g.left[k] = std::min(x, x + dx), g.right[k] = std::max(x, x + dx);
        g.first[k] = firstRowFrom(std::min(y, y + dy) - job.bound - 0.5f, height);
        g.end[k] = clampRowOf(std::max(y, y + dy) + job.bound + 0.5f, height);
    }
    job.target = target;
    job.count = count;
    job.cover = scratch.cover.data();
    job.shades = scratch.shades;
    job.paint = paint;
    for (std::uint32_t c8 = 0; c8 < 256; ++c8) scratch.shades[c8] = byteMul(paint, c8);
    const float left = std::min(g.x[0], g.x[count - 1] + g.dx[count - 1]);
    const float right = std::max(g.x[0], g.x[count - 1] + g.dx[count - 1]);
    job.first = clampRow(std::floor(left - job.bound), width);
    job.last = clampRow(std::ceil(right + job.bound), width);
    std::fill(job.cover, job.cover + 8 * (size_t(height) + 1), job.reach * job.reach);
#if ONDREL_TRACE_X86
    if (build == 1) return trace_avx2::strokeColumns(job);
#endif
    (void)build;
    return strokeBlocks<FourLanes>(job);
}

void fillGrid(const PixelTarget& target, std::span<const double> columns,
              std::span<const double> rows, double halfWidth, std::uint32_t paint,
              GridScratch& scratch) {
    if (target.width <= 0 || target.height <= 0 || (paint >> 24) == 0 || !(halfWidth > 0)) return;
    // How much of each pixel column and row the lines cover, as the paint each lays there;
    // where they cross, both lay their paint, as the raster engine strokes such a path.
    const auto shadesOf = [&](std::span<const double> at, int count,
                              std::vector<std::uint32_t>& out) {
        out.assign(size_t(count), 0u);
        for (const double c : at) {
            if (!(std::abs(c) < 1e6)) continue;
            const int from = std::max(int(std::floor(c - halfWidth)), 0);
            const int to = std::min(int(std::ceil(c + halfWidth)), count);
            for (int i = from; i < to; ++i) {
                double sum = 0;
                for (const double d : at)
                    sum += std::max(
                        0.0, std::min(d + halfWidth, i + 1.0) - std::max(d - halfWidth, double(i)));
                const std::uint32_t c8 = coverage8(float(std::min(sum, 1.0)));
                out[size_t(i)] = c8 == 255 ? paint : byteMul(paint, c8);
            }
        }
    };
    shadesOf(columns, target.width, scratch.across);
    shadesOf(rows, target.height, scratch.down);
    const std::uint32_t* const across = scratch.across.data();
    const std::uint32_t* const down = scratch.down.data();
    // The lines up and down, and the lines across where they cross them; then the lines
    // across everywhere else, a run between two lines up and down at a time.
    for (int x = 0; x < target.width; ++x) {
        if (across[x] == 0) continue;
        std::uint32_t* d = target.pixels + x;
        for (int y = 0; y < target.height; ++y, d += target.stride) {
            *d = over(across[x], *d);
            if (down[y] != 0) *d = over(down[y], *d);
        }
    }
    for (int y = 0; y < target.height; ++y) {
        if (down[y] == 0) continue;
        std::uint32_t* const row = target.pixels + size_t(y) * size_t(target.stride);
        for (int x = 0; x < target.width;) {
            if (across[x] != 0) {
                ++x;
                continue;
            }
            int end = x;
            while (end < target.width && across[end] == 0) ++end;
            overRun(row + x, end - x, down[y]);
            x = end;
        }
    }
}

void GridUnderlay::prepare(int width, int height, std::span<const Lines> sets) {
    width = std::max(width, 0), height = std::max(height, 0);
    nextKey_.clear();
    nextKey_.push_back(width), nextKey_.push_back(height);
    for (const Lines& l : sets) {
        nextKey_.push_back(double(l.columns.size())), nextKey_.push_back(double(l.rows.size()));
        nextKey_.insert(nextKey_.end(), l.columns.begin(), l.columns.end());
        nextKey_.insert(nextKey_.end(), l.rows.begin(), l.rows.end());
        nextKey_.push_back(l.halfWidth), nextKey_.push_back(double(l.paint));
    }
    if (nextKey_ == key_) return;
    key_ = nextKey_;
    width_ = width, height_ = height;
    pixels_.assign(size_t(width) * size_t(height), 0u);
    runs_.clear();
    const PixelTarget own{pixels_.data(), width, height, width};
    for (const Lines& l : sets) fillGrid(own, l.columns, l.rows, l.halfWidth, l.paint, scratch_);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels_.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width;) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < width && row[x] != 0) ++x;
            runs_.push_back({y, from, x});
        }
    }
}

void GridUnderlay::layUnder(const PixelTarget& target) const {
    settleVectorState();
    if (target.pixels == nullptr || target.width != width_ || target.height != height_) return;
    for (const Run& run : runs_) {
        const std::uint32_t* g = pixels_.data() + size_t(run.y) * size_t(width_);
        std::uint32_t* d = target.pixels + size_t(run.y) * size_t(target.stride);
        int x = run.from;
#if defined(__SSE2__)
        // Four pixels at a time along the lines across, and the two of a line up and down
        // together; no channel of the sum passes 255, so the bytes add without carrying.
        // The grid under what is held is what is held over the grid.
        const auto under = [](__m128i held, __m128i grid) { return overFour(held, grid); };
        for (; x + 4 <= run.to; x += 4) {
            auto* at = reinterpret_cast<__m128i*>(d + x);
            _mm_storeu_si128(at, under(_mm_loadu_si128(at),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x))));
        }
        if (x + 2 <= run.to) {
            auto* at = reinterpret_cast<__m128i*>(d + x);
            _mm_storel_epi64(at, under(_mm_loadl_epi64(at),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + x))));
            x += 2;
        }
#endif
        for (; x < run.to; ++x) d[x] = d[x] + byteMul(g[x], 255 - (d[x] >> 24));
    }
}

void glowTrace(const PixelTarget& layer, double originX, double originY, double scale,
               std::span<const TracePoint> trace, double halfWidth, std::uint32_t paint,
               GlowScratch& scratch) {
    settleVectorState();
    const int w = layer.width, h = layer.height;
    if (w <= 0 || h <= 0 || trace.size() < 2 || (paint >> 24) == 0 || !(halfWidth > 0)) return;
    scratch.top.assign(size_t(w), std::numeric_limits<float>::infinity());
    scratch.bottom.assign(size_t(w), -std::numeric_limits<float>::infinity());
    scratch.ink.assign(size_t(w), 0.0f);
    float* const top = scratch.top.data();
    float* const bottom = scratch.bottom.data();
    float* const ink = scratch.ink.data();
    const float width = float(2 * halfWidth);
    const size_t count = trace.size() - 1;
    if (scratch.segments.size() < 6 * count) scratch.segments.resize(6 * count);
    if (scratch.columns.size() < count) scratch.columns.resize(count);
    GlowSegments g;
    g.xa = scratch.segments.data(), g.ya = g.xa + count, g.xb = g.ya + count;
    g.yb = g.xb + count, g.length = g.yb + count, g.share = g.length + count;
    g.column = scratch.columns.data();
    const bool wide = (scratch.build < 0 || scratch.build == 1) && widestTraceBuild == 1;
    size_t k = 0;
#if ONDREL_TRACE_X86
    if (wide)
        k = glow_avx2::prepareSegments(g, trace.data(), count, originX, originY, scale, width, w);
#endif
    const auto at = [&](const TracePoint& p, float& x, float& y) {
        x = float(p.x * scale - originX), y = float(p.y * scale - originY);
        return std::abs(x) < 1e6f && std::abs(y) < 1e6f;
    };
    for (; k < count; ++k) {
        float xa, ya, xb, yb;
        g.column[k] = -1;
        if (!at(trace[k], xa, ya) || !at(trace[k + 1], xb, yb)) continue;
        if (xb < xa) std::swap(xa, xb), std::swap(ya, yb);
        const float dx = xb - xa, dy = yb - ya;
        g.xa[k] = xa, g.ya[k] = ya, g.xb[k] = xb, g.yb[k] = yb;
        g.length[k] = std::sqrt(dx * dx + dy * dy);
        if (!(xb >= 0) || !(xa < float(w))) continue;
        const int first = xa > 0 ? int(xa) : 0, last = std::min(int(xb), w - 1);
        g.column[k] = first == last ? first : -2;
        const float c = float(first);
        g.share[k] =
            width * g.length[k] * (dx > 0 ? (std::min(xb, c + 1.0f) - std::max(xa, c)) / dx : 1);
    }
    // The column the latest segments lay in, its run and its ink so far, held here until a
    // segment lies elsewhere: one column takes several segments in a row, and going through
    // memory for each made every one wait on the one before.
    int held = -1;
    float heldTop = 0, heldBottom = 0, heldInk = 0;
    const auto putBack = [&] {
        if (held >= 0) top[held] = heldTop, bottom[held] = heldBottom, ink[held] = heldInk;
        held = -1;
    };
    for (k = 0; k < count; ++k) {
        const int c = g.column[k];
        if (c == -1) continue;
        const float xa = g.xa[k], ya = g.ya[k], xb = g.xb[k], yb = g.yb[k];
        if (c >= 0) {  // the usual case: the segment lies in one column
            if (c != held) {
                putBack();
                held = c, heldTop = top[c], heldBottom = bottom[c], heldInk = ink[c];
            }
            heldTop = std::min({heldTop, ya, yb}), heldBottom = std::max({heldBottom, ya, yb});
            heldInk += g.share[k];
            continue;
        }
        putBack();
        const float dx = xb - xa, dy = yb - ya, length = g.length[k];
        const int first = xa > 0 ? int(xa) : 0, last = std::min(int(xb), w - 1);
        const float slope = dy / dx;
        for (int c = first; c <= last; ++c) {
            const float from = std::max(xa, float(c)), to = std::min(xb, c + 1.0f);
            if (to < from) continue;
            const float yf = ya + slope * (from - xa), yt = ya + slope * (to - xa);
            top[c] = std::min({top[c], yf, yt}), bottom[c] = std::max({bottom[c], yf, yt});
            ink[c] += width * length * (to - from) / dx;
        }
    }
    putBack();
    // Each column's run from a = top − half the width to b = bottom + half the width, and the
    // density of its ink spread over it (none in a column without ink). A row r takes
    // density × (its overlap with the run) of the paint.
    const float hw = float(halfWidth);
    for (int x = 0; x < w; ++x) {
        if (!(top[x] <= bottom[x]) || !(ink[x] > 0)) {
            ink[x] = 0;
            continue;
        }
        top[x] -= hw, bottom[x] += hw;
        ink[x] = std::min(ink[x] / (bottom[x] - top[x]), 1.0f);
    }
    const auto rowsOf = [&](int x, int& from, int& to) {
        from = clampRow(top[x], h), to = std::min(clampRow(bottom[x], h) + 1, h);
    };
    int x = 0;
#if ONDREL_TRACE_X86
    if (wide) x = glow_avx2::layColumns(layer, top, bottom, ink, paint);
#endif
    (void)wide;
#if defined(__SSE2__)
    // Four columns at a time over the rows of any of their runs; outside a column's own run its
    // overlap is none or less, which lays nothing.
    const __m128i paintWide = _mm_unpacklo_epi8(_mm_set1_epi32(int(paint)), _mm_setzero_si128());
    for (; x + 4 <= w; x += 4) {
        int from = h, to = 0;
        for (int i = x; i < x + 4; ++i) {
            if (!(ink[i] > 0)) continue;
            int f, t;
            rowsOf(i, f, t);
            from = std::min(from, f), to = std::max(to, t);
        }
        if (from >= to) continue;
        const __m128 a = _mm_loadu_ps(top + x), b = _mm_loadu_ps(bottom + x);
        const __m128 density = _mm_loadu_ps(ink + x);
        std::uint32_t* d = layer.pixels + size_t(from) * size_t(layer.stride) + size_t(x);
        for (int r = from; r < to; ++r, d += layer.stride) {
            const __m128 overlap = _mm_sub_ps(_mm_min_ps(b, _mm_set1_ps(float(r) + 1.0f)),
                                              _mm_max_ps(a, _mm_set1_ps(float(r))));
            const __m128 cover = _mm_max_ps(_mm_mul_ps(density, overlap), _mm_setzero_ps());
            layCoveredFour(cover, paintWide, d);
        }
    }
#endif
    for (; x < w; ++x) {
        if (!(ink[x] > 0)) continue;
        const float a = top[x], b = bottom[x], density = ink[x];
        int from, to;
        rowsOf(x, from, to);
        std::uint32_t* d = layer.pixels + size_t(from) * size_t(layer.stride) + size_t(x);
        for (int r = from; r < to; ++r, d += layer.stride) {
            const float cover = density * (std::min(b, r + 1.0f) - std::max(a, float(r)));
            if (cover > 0) *d = over(byteMul(paint, std::uint32_t(cover * 255 + 0.5f)), *d);
        }
    }
}

RowSpan fadeRows(const PixelTarget& target, double y0, double y1, const LayerRgb& colour,
                 double opacity0, double opacity1) {
    if (target.pixels == nullptr || !(y1 > y0)) return {};
    const int from = clampRow(std::floor(y0), target.height),
              to = clampRow(std::ceil(y1), target.height);
    RowSpan touched;
    for (int y = from; y < to; ++y) {
        const double t = std::clamp((y + 0.5 - y0) / (y1 - y0), 0.0, 1.0);
        const double covered = std::min(y + 1.0, y1) - std::max(double(y), y0);
        const std::uint32_t paint =
            byteMul(premultipliedArgb(colour, opacity0 + (opacity1 - opacity0) * t),
                    coverage8(float(covered)));
        if (paint == 0) continue;
        overRun(target.pixels + size_t(y) * size_t(target.stride), target.width, paint);
        touched.include({y, y + 1});
    }
    return touched;
}

RowSpan fillDisc(const PixelTarget& target, double cx, double cy, double r, std::uint32_t paint) {
    if (!(r > 0) || (paint >> 24) == 0 || !(std::abs(cx) < 1e5) || !(std::abs(cy) < 1e5)) return {};
    const double reach = r + 0.5;
    const int top = clampRow(std::floor(cy - reach), target.height),
              bottom = clampRow(std::ceil(cy + reach), target.height);
    const int left = clampRow(std::floor(cx - reach), target.width),
              right = clampRow(std::ceil(cx + reach), target.width);
    if (top >= bottom || left >= right) return {};
    // Full inside the rim less half a pixel, none past it plus half a pixel, linearly between.
    const float outer = float(reach), outer2 = outer * outer;
    const float inner = std::max(float(r) - 0.5f, 0.0f), inner2 = inner * inner;
#if defined(__SSE2__)
    const __m128i paintWide = _mm_unpacklo_epi8(_mm_set1_epi32(int(paint)), _mm_setzero_si128());
    const __m128 steps = _mm_setr_ps(0, 1, 2, 3);
#endif
    for (int y = top; y < bottom; ++y) {
        const float dy = float(y + 0.5 - cy), dy2 = dy * dy;
        if (dy2 >= outer2) continue;
        std::uint32_t* row = target.pixels + size_t(y) * size_t(target.stride);
        int x = left;
#if defined(__SSE2__)
        // Four pixels at a time: each its coverage, the paint scaled by it, laid over.
        for (; x + 4 <= right; x += 4) {
            const __m128 dx = _mm_add_ps(_mm_set1_ps(float(x + 0.5 - cx)), steps);
            const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_set1_ps(dy2));
            __m128 cover = _mm_sub_ps(_mm_set1_ps(outer), _mm_sqrt_ps(d2));
            cover = _mm_min_ps(_mm_max_ps(cover, _mm_setzero_ps()), _mm_set1_ps(1));
            const __m128 full = _mm_cmple_ps(d2, _mm_set1_ps(inner2));
            cover = _mm_or_ps(_mm_and_ps(full, _mm_set1_ps(1)), _mm_andnot_ps(full, cover));
            layCoveredFour(cover, paintWide, row + x);
        }
#endif
        for (; x < right; ++x) {
            const float dx = float(x + 0.5 - cx), d2 = dx * dx + dy2;
            if (d2 >= outer2) continue;
            if (d2 <= inner2) {
                row[x] = over(paint, row[x]);
                continue;
            }
            const std::uint32_t c8 = coverage8(outer - std::sqrt(d2));
            if (c8 != 0) row[x] = over(byteMul(paint, c8), row[x]);
        }
    }
    return {top, bottom};
}

}  // namespace ondrel
