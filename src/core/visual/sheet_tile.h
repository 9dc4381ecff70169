#pragma once
// The sheets' tile of pixel columns, as every build of it shares: `Lanes` gives the float and
// int vectors of one lane a column, their width, and packing to pixels. The build for every
// processor draws four columns a tile, the AVX2 build eight; each lane's arithmetic is the same
// in both (no fused multiply-adds), only which columns share a tile's loops differs. Included
// by the sheet raster's files only, after any target pragma, and wholly internal to each.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/visual/sheet_raster.h"

namespace ondrel {
namespace {

template <class L>
struct TileMath {
    using F = typename L::F;
    using I = typename L::I;
    static constexpr int n = L::n;

    static F splat(float v) { return F{} + v; }
    static F load(const float* p) {
        F v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(float* p, F v) { std::memcpy(p, &v, sizeof v); }
    static F abs(F v) { return v < 0.0f ? -v : v; }
    static F clamp01(F c) {
        c = c > 0.0f ? c : F{};  // and a NaN is nothing
        return c < 1.0f ? c : splat(1);
    }
    static float lowest(F v) {
        float m = v[0];
        for (int i = 1; i < n; ++i) m = m < v[i] ? m : v[i];
        return m;
    }
    static float highest(F v) {
        float m = v[0];
        for (int i = 1; i < n; ++i) m = m > v[i] ? m : v[i];
        return m;
    }
    // The row holding y, and the first row boundary at or below it, both held inside
    // 0 … height; y is finite.
    static int rowFloor(float y, int height) {
        if (!(y > 0)) return 0;
        if (y >= float(height)) return height;
        return int(y);
    }
    static int rowCeil(float y, int height) {
        if (!(y > 0)) return 0;
        if (y >= float(height)) return height;
        const int i = int(y);
        return float(i) < y ? i + 1 : i;
    }

    // Straight edges across the tile's pixel columns, from y0 at their left boundaries to y1
    // at their right.
    struct Edge {
        F lo, hi, mid, slope2;
        Edge(F y0, F y1)
            : lo(y0 < y1 ? y0 : y1),
              hi(y0 < y1 ? y1 : y0),
              mid((y0 + y1) / 2),
              slope2(hi > lo ? 0.5f / (hi - lo) : F{}) {}
        // The area of each column between its edge and the line at `y` below it, per unit
        // width.
        F areaAbove(F y) const {
            const F t = y - lo;
            const F inside = y > lo ? t * t * slope2 : F{};
            return y >= hi ? y - mid : inside;
        }
    };
};

}  // namespace

// One tile of `L::n` columns from x0 on: every sheet back to front in the tile's buffer (a row
// after another as four planes of n floats: b, g, r, a premultiplied), then out to the target.
template <class L>
SheetRaster::Run SheetRaster::drawTileOf(int x0) {
    using M = TileMath<L>;
    using F = typename M::F;
    using I = typename M::I;
    using Edge = typename M::Edge;
    constexpr int n = L::n;
    constexpr size_t rowFloats = 4 * n;
    float* const tile = column_.data();
    Run used{height_, 0};
    // Source over the tile's row r: `paint` (b, g, r, a, premultiplied) on coverage c of each
    // of its pixels. A coverage of 0 leaves a pixel as it is.
    const auto over = [&](int r, const float* paint, F c) {
        float* p = tile + size_t(r) * rowFloats;
        F b = M::load(p), g = M::load(p + n), rd = M::load(p + 2 * n), a = M::load(p + 3 * n);
        const F sa = paint[3] * c, keep = 1.0f - sa;
        b = paint[0] * c + b * keep;
        g = paint[1] * c + g * keep;
        rd = paint[2] * c + rd * keep;
        a = sa + a * keep;
        M::store(p, b), M::store(p + n, g), M::store(p + 2 * n, rd), M::store(p + 3 * n, a);
    };
    const auto overAll = [&](int r, const float* paint) {
        float* p = tile + size_t(r) * rowFloats;
        const float keep = 1.0f - paint[3];
        for (int ch = 0; ch < 4; ++ch) M::store(p + n * ch, paint[ch] + M::load(p + n * ch) * keep);
    };
    // Covers the rows between the edges, every pixel of the tile in the same way, with paint(r,
    // c) on coverage c and paintAll(r) on rows wholly inside in all the tile's columns. A
    // coverage is what lies below the upper edge less what lies below the lower one, from the
    // areas above the row boundaries; above every lower edge only the upper counts, and below
    // every upper edge all of a row lies below it. There are few rows to a line, and the end
    // of a loop costs more than its arithmetic: the tile has three loops where a column had
    // nine.
    const auto cover = [&](const Edge& upper, const Edge& lower, F lanes, auto&& paint,
                           auto&& paintAll) {
        const int from = M::rowFloor(M::lowest(upper.lo), height_);
        const int end = M::rowCeil(M::highest(lower.hi), height_);
        if (from >= end) return;
        used.from = std::min(used.from, from), used.to = std::max(used.to, end);
        const int belowUpper = std::clamp(M::rowCeil(M::highest(upper.hi), height_), from, end);
        const int aboveLower = std::clamp(M::rowFloor(M::lowest(lower.lo), height_), from, end);
        const int top = std::min(belowUpper, aboveLower), bottom = std::max(belowUpper, aboveLower);
        F above = upper.areaAbove(M::splat(float(from)));
        for (int r = from; r < top; ++r) {
            const F next = upper.areaAbove(M::splat(float(r + 1)));
            const F c = M::clamp01(next - above);
            above = next;
            paint(r, c * lanes);
        }
        if (belowUpper < aboveLower) {
            for (int r = top; r < bottom; ++r) paintAll(r);
        } else if (top < bottom) {
            F upperAbove = above, lowerAbove = lower.areaAbove(M::splat(float(top)));
            for (int r = top; r < bottom; ++r) {
                const F next = M::splat(float(r + 1));
                const F u = upper.areaAbove(next), l = lower.areaAbove(next);
                const F c = M::clamp01((u - upperAbove) - (l - lowerAbove));
                upperAbove = u, lowerAbove = l;
                paint(r, c * lanes);
            }
        }
        above = lower.areaAbove(M::splat(float(bottom)));
        for (int r = bottom; r < end; ++r) {
            const F next = lower.areaAbove(M::splat(float(r + 1)));
            const F c = M::clamp01(1.0f - (next - above));
            above = next;
            paint(r, c * lanes);
        }
    };
    for (size_t i = 0; i < count_; ++i) {
        const Sheet& sheet = sheets_[i];
        const SheetStyle& st = sheet.style;
        F y0 = M::load(sheet.curve.data() + x0), y1 = M::load(sheet.curve.data() + x0 + 1);
        const float c2 = float(sheet.centre2);
        // Not a number, or too far off to matter (and beyond what a float holds to a pixel):
        // such a column is left out, its edges put above the target.
        const I good = (M::abs(y0) + M::abs(y1) + std::abs(c2)) < 1e6f;
        bool any = false;
        for (int l = 0; l < n; ++l) any = any || good[l];
        if (!any) continue;
        const F lanes = good ? M::splat(1) : F{};
        y0 = good ? y0 : M::splat(-8), y1 = good ? y1 : M::splat(-8);
        const F m0 = good ? c2 - y0 : M::splat(-8), m1 = good ? c2 - y1 : M::splat(-8);
        // And its lines' widths as on a flat outline: a slope from a bad value would stretch
        // them over the whole target.
        const F k0 = good ? M::load(sheet.stretch.data() + x0) : M::splat(1);
        const F k1 = good ? M::load(sheet.stretch.data() + x0 + 1) : M::splat(1);
        if (sheet.band) {
            const float* fill = sheet.fill.data();
            const float* inside = sheet.inside.data();
            const float* underlay = sheet.underlay;
            cover(
                Edge(y0, y1), Edge(m0, m1), lanes,
                [&](int r, F c) {
                    over(r, underlay, c);
                    over(r, fill + size_t(r) * 4, c);
                },
                [&](int r) { overAll(r, inside + size_t(r) * 4); });
        }
        const auto line = [&](F mid0, F mid1, double half, bool across, const float* paint) {
            if (!(paint[3] > 0) || !(half > 0)) return;
            const F h0 = float(half) * (across ? k0 : M::splat(1));
            const F h1 = float(half) * (across ? k1 : M::splat(1));
            cover(
                Edge(mid0 - h0, mid1 - h1), Edge(mid0 + h0, mid1 + h1), lanes,
                [&](int r, F c) { over(r, paint, c); },
                [&](int r) { over(r, paint, M::splat(1)); });
        };
        line(y0, y1, st.glowHalf, true, sheet.glow);
        line(y0, y1, st.lineHalf, true, sheet.line);
        line(m0, m1, st.lowerHalf, st.lowerAcross, sheet.lower);
    }
    // Out to the target: what was drawn now, and clear what the last frame drew elsewhere.
    const int columns = std::min(n, width_ - x0);
    int from = used.from, to = used.to;
    for (int l = 0; l < columns; ++l) {
        const Run& last = written_[size_t(x0 + l)];
        if (last.from < last.to) from = std::min(from, last.from), to = std::max(to, last.to);
    }
    std::uint32_t* out = pixels_ + x0;
    for (int r = from; r < to; ++r) {
        float* p = tile + size_t(r) * rowFloats;
        const I pixels =
            L::pack(M::load(p), M::load(p + n), M::load(p + 2 * n), M::load(p + 3 * n));
        std::uint32_t* row = out + ptrdiff_t(r) * stride_;
        if (columns == n)
            std::memcpy(row, &pixels, sizeof pixels);
        else
            for (int l = 0; l < columns; ++l) row[l] = std::uint32_t(pixels[l]);
        std::memset(p, 0, rowFloats * sizeof(float));
    }
    const Run drawn = used.from < used.to ? used : Run{};
    for (int l = 0; l < columns; ++l) written_[size_t(x0 + l)] = drawn;
    return drawn;
}

}  // namespace ondrel
