#include "core/visual/ring_raster.h"

#include <algorithm>
#include <cmath>

#include "core/visual/premultiplied_pixel.h"

namespace ondrel {

namespace {

inline bool usable(double v) {
    return std::abs(v) < 1e5;  // false for what is not a number too
}

inline int clampIndex(double v, int limit) {
    if (!(v > 0)) return 0;
    if (v >= limit) return limit;
    return int(v);
}

// How much of a pixel a band `halfWidth` to each side of an edge-free line covers, from the
// pixel centre's distance to the line: no more than the band's width.
inline float across(float distance, float halfWidth) {
    return std::clamp(std::min(halfWidth + 0.5f - distance, 2 * halfWidth), 0.0f, 1.0f);
}

}  // namespace

RowSpan strokeRing(const PixelTarget& target, double cx, double cy, double r, double halfWidth,
                   std::uint32_t paint) {
    if (target.pixels == nullptr || !(r >= 0) || !(halfWidth > 0) || (paint >> 24) == 0 ||
        !usable(cx) || !usable(cy) || !usable(r) || !usable(halfWidth))
        return {};
    const double outer = r + halfWidth + 0.5, inner = r - halfWidth - 0.5;
    const int top = clampIndex(std::floor(cy - outer), target.height),
              bottom = clampIndex(std::ceil(cy + outer), target.height);
    const float radius = float(r), hw = float(halfWidth);
    RowSpan touched;
    for (int y = top; y < bottom; ++y) {
        const double dy = y + 0.5 - cy, dy2 = dy * dy;
        if (dy2 >= outer * outer) continue;
        const double reach = std::sqrt(outer * outer - dy2);
        const int from = clampIndex(std::ceil(cx - reach - 0.5), target.width),
                  to = clampIndex(std::floor(cx + reach - 0.5) + 1, target.width);
        // The hole: pixels whose centres lie inside the inner edge take nothing.
        int holeFrom = to, holeTo = to;
        if (inner > 0 && dy2 < inner * inner) {
            const double hole = std::sqrt(inner * inner - dy2);
            holeFrom = std::max(clampIndex(std::ceil(cx - hole - 0.5), target.width), from);
            holeTo = std::max(clampIndex(std::floor(cx + hole - 0.5) + 1, target.width), holeFrom);
        }
        std::uint32_t* row = target.pixels + size_t(y) * size_t(target.stride);
        const float fy = float(dy), fy2 = fy * fy;
        bool drawn = false;
        for (int x = from; x < to; ++x) {
            if (x == holeFrom && holeTo > holeFrom) {  // a hole under a pixel wide skips nothing
                x = holeTo - 1;
                continue;
            }
            const float dx = float(x + 0.5 - cx);
            const std::uint32_t c8 =
                coverage8(across(std::abs(std::sqrt(dx * dx + fy2) - radius), hw));
            if (c8 == 0) continue;
            row[x] = over(c8 == 255 ? paint : byteMul(paint, c8), row[x]);
            drawn = true;
        }
        if (drawn) touched.include({y, y + 1});
    }
    return touched;
}

RowSpan fillSpoke(const PixelTarget& target, double x0, double y0, double x1, double y1,
                  double halfWidth, const LayerRgb& colour, double opacity0, double opacity1) {
    if (target.pixels == nullptr || !(halfWidth > 0) || !usable(x0) || !usable(y0) || !usable(x1) ||
        !usable(y1) || !usable(halfWidth))
        return {};
    const double length = std::hypot(x1 - x0, y1 - y0);
    if (!(length > 1e-6)) return {};  // a flat-ended stroke of no length covers nothing
    const double ux = (x1 - x0) / length, uy = (y1 - y0) / length;
    const double reach = halfWidth + 0.5;
    // The rows of the corners, widened by half a pixel.
    const double spanY = std::abs(ux) * halfWidth;
    const int top = clampIndex(std::floor(std::min(y0, y1) - spanY - 0.5), target.height),
              bottom = clampIndex(std::ceil(std::max(y0, y1) + spanY + 0.5), target.height);
    const auto premultiplied = [](double c, double a) {
        return float(std::clamp(c, 0.0, 255.0) * std::clamp(a, 0.0, 1.0));
    };
    // The paint at the start, and its change along the whole length, as b, g, r, a floats.
    const FloatPixel start{premultiplied(colour.b, opacity0), premultiplied(colour.g, opacity0),
                           premultiplied(colour.r, opacity0), premultiplied(255, opacity0)};
    const FloatPixel end{premultiplied(colour.b, opacity1), premultiplied(colour.g, opacity1),
                         premultiplied(colour.r, opacity1), premultiplied(255, opacity1)};
    const FloatPixel change = end - start;
    const float hw = float(halfWidth), len = float(length), fux = float(ux), fuy = float(uy);
    RowSpan touched;
    for (int y = top; y < bottom; ++y) {
        const double qy = y + 0.5 - y0;
        // The columns whose centres lie within reach of the line and of the stretch between
        // the ends.
        double lo = -1e9, hi = 1e9;
        const auto within = [&](double a, double b, double slope) {
            // a ≤ qx × slope ≤ b
            if (std::abs(slope) < 1e-9) {
                if (a > 0 || b < 0) lo = 1, hi = 0;
                return;
            }
            double p = a / slope, q = b / slope;
            if (p > q) std::swap(p, q);
            lo = std::max(lo, p), hi = std::min(hi, q);
        };
        within(qy * ux - reach, qy * ux + reach, uy);  // |qy × ux − qx × uy| ≤ reach
        within(-0.5 - qy * uy, length + 0.5 - qy * uy, ux);
        if (!(lo <= hi)) continue;
        const int from = clampIndex(std::ceil(x0 + lo - 0.5), target.width),
                  to = clampIndex(std::floor(x0 + hi - 0.5) + 1, target.width);
        std::uint32_t* row = target.pixels + size_t(y) * size_t(target.stride);
        const float fqy = float(qy);
        bool drawn = false;
        for (int x = from; x < to; ++x) {
            const float qx = float(x + 0.5 - x0);
            const float along = qx * fux + fqy * fuy;
            const float side = across(std::abs(fqy * fux - qx * fuy), hw);
            const float ends =
                std::clamp(std::min({along + 0.5f, len + 0.5f - along, len}), 0.0f, 1.0f);
            const float cover = side * ends;
            if (!(cover > 0)) continue;
            const float t = std::clamp(along / len, 0.0f, 1.0f);
            const std::uint32_t paint = packedRounded((start + change * t) * cover);
            if (paint == 0) continue;
            row[x] = over(paint, row[x]);
            drawn = true;
        }
        if (drawn) touched.include({y, y + 1});
    }
    return touched;
}

}  // namespace ondrel
