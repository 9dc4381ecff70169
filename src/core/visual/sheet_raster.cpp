#include "core/visual/sheet_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/visual/premultiplied_pixel.h"

namespace ondrel {

namespace {

// Four pixels of a row, one float of each a lane, or four row boundaries.
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

inline F4 splat(float v) {
    return F4{v, v, v, v};
}
inline F4 load4(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, F4 v) {
    std::memcpy(p, &v, sizeof v);
}
inline F4 abs4(F4 v) {
    return v < 0.0f ? -v : v;
}
inline F4 clamp01(F4 c) {
    c = c > 0.0f ? c : F4{};  // and a NaN is nothing
    return c < 1.0f ? c : splat(1);
}
inline float lowest(F4 v) {
    return std::min(std::min(v[0], v[1]), std::min(v[2], v[3]));
}
inline float highest(F4 v) {
    return std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
}

// Four straight edges across four pixel columns, from y0 at their left boundaries to y1 at
// their right.
struct Edge4 {
    F4 lo, hi, mid, slope2;
    Edge4(F4 y0, F4 y1)
        : lo(y0 < y1 ? y0 : y1),
          hi(y0 < y1 ? y1 : y0),
          mid((y0 + y1) / 2),
          slope2(hi > lo ? 0.5f / (hi - lo) : F4{}) {}
    // The area of each column between its edge and the line at `y` below it, per unit width.
    F4 areaAbove(F4 y) const {
        const F4 t = y - lo;
        const F4 inside = y > lo ? t * t * slope2 : F4{};
        return y >= hi ? y - mid : inside;
    }
};

// Four pixels from their channel planes (b, g, r, a; 0 … 1), rounded to the nearest and held
// to a byte, as packedRounded() does one pixel.
inline I4 packed4(F4 b, F4 g, F4 r, F4 a) {
    const auto whole = [](F4 v) { return __builtin_convertvector(v * 255.0f + 0.5f, I4); };
#if defined(__SSE2__)
    // b0 … b3 g0 … g3 r0 … r3 a0 … a3 as bytes, then interleaved twice into b0 g0 r0 a0 b1 ….
    const __m128i planes = _mm_packus_epi16(_mm_packs_epi32(__m128i(whole(b)), __m128i(whole(g))),
                                            _mm_packs_epi32(__m128i(whole(r)), __m128i(whole(a))));
    const __m128i pairs = _mm_unpacklo_epi8(planes, _mm_srli_si128(planes, 8));
    return I4(_mm_unpacklo_epi8(pairs, _mm_srli_si128(pairs, 8)));
#else
    const auto byte = [&](F4 v) {
        I4 i = whole(v);
        i = i > 0 ? i : I4{};
        return i < 255 ? i : I4{} + 255;
    };
    return byte(b) | byte(g) << 8 | byte(r) << 16 | byte(a) << 24;
#endif
}

// The row holding y, and the first row boundary at or below it, both held inside 0 … height;
// y is finite. (Without SSE4.1 floor and ceil are library calls; this is a few instructions.)
inline int rowFloor(float y, int height) {
    if (!(y > 0)) return 0;
    if (y >= float(height)) return height;
    return int(y);
}

inline int rowCeil(float y, int height) {
    if (!(y > 0)) return 0;
    if (y >= float(height)) return height;
    const int i = int(y);
    return float(i) < y ? i + 1 : i;
}

// A premultiplied paint as four floats 0 … 1 in the order of a pixel's bytes: b, g, r, a.
F4 colour4(const LayerRgb& c, double opacity) {
    const float a = float(std::clamp(opacity, 0.0, 1.0));
    return F4{float(c.b / 255) * a, float(c.g / 255) * a, float(c.r / 255) * a, a};
}

}  // namespace

std::uint32_t premultipliedArgb(const LayerRgb& colour, double opacity) {
    const double a = std::round(std::clamp(opacity, 0.0, 1.0) * 255);
    const auto channel = [a](double c) {
        return std::uint32_t(std::round(std::clamp(c, 0.0, 255.0) * a / 255));
    };
    return std::uint32_t(a) << 24 | channel(colour.r) << 16 | channel(colour.g) << 8 |
           channel(colour.b);
}

void sampleSmoothPath(std::span<const StackPoint> points, double scale, std::span<float> out) {
    const size_t k = points.size();
    if (out.empty()) return;
    if (k == 0) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    // The pieces of the path, each a quadratic from s through control c to e; a straight
    // piece has its control halfway. With fewer than 3 points the path is straight lines.
    struct Piece {
        StackPoint s, c, e;
    };
    const auto midpoint = [](StackPoint a, StackPoint b) {
        return StackPoint{(a.x + b.x) / 2, (a.y + b.y) / 2};
    };
    const size_t pieces = k - 1;  // with 3 or more: k − 2 curves and the last straight piece
    const auto piece = [&](size_t i) -> Piece {
        if (k < 3) return {points[i], midpoint(points[i], points[i + 1]), points[i + 1]};
        if (i + 1 == pieces) {
            const StackPoint s = midpoint(points[k - 2], points[k - 1]);
            return {s, midpoint(s, points[k - 1]), points[k - 1]};
        }
        const StackPoint s = i == 0 ? points[0] : midpoint(points[i], points[i + 1]);
        return {s, points[i + 1], midpoint(points[i + 1], points[i + 2])};
    };
    // y on a piece at x: solve x(t) = x for t in [0, 1], then y(t).
    const auto yOn = [](const Piece& p, double x) {
        const double a = p.s.x - 2 * p.c.x + p.e.x, b = 2 * (p.c.x - p.s.x), c = p.s.x - x;
        double t;
        if (std::abs(a) < 1e-12) {
            t = b != 0 ? -c / b : 0;
        } else {
            const double d = std::max(b * b - 4 * a * c, 0.0);
            t = (-b + std::sqrt(d)) / (2 * a);
        }
        t = std::clamp(t, 0.0, 1.0);
        const double u = 1 - t;
        return u * u * p.s.y + 2 * t * u * p.c.y + t * t * p.e.y;
    };
    size_t i = 0;
    Piece current = pieces > 0 ? piece(0) : Piece{points[0], points[0], points[0]};
    for (size_t X = 0; X < out.size(); ++X) {
        const double x = double(X) / scale;
        double y;
        if (pieces == 0 || x <= points[0].x) {
            y = points[0].y;
        } else if (x >= points[k - 1].x) {
            y = points[k - 1].y;
        } else {
            while (i + 1 < pieces && x > current.e.x) current = piece(++i);
            y = yOn(current, x);
        }
        out[X] = float(y * scale);
    }
}

void fadeColumns(std::uint32_t* pixels, int width, int height, int stride, double x0, double x1,
                 const LayerRgb& colour, double opacity0, double opacity1) {
    if (pixels == nullptr || !(x1 > x0)) return;
    const int from = int(std::clamp(std::floor(x0), 0.0, double(std::max(width, 0))));
    const int to = int(std::clamp(std::ceil(x1), 0.0, double(std::max(width, 0))));
    for (int x = from; x < to; ++x) {
        const double t = std::clamp((x + 0.5 - x0) / (x1 - x0), 0.0, 1.0);
        const double covered = std::min(x + 1.0, x1) - std::max(double(x), x0);
        const std::uint32_t paint =
            byteMul(premultipliedArgb(colour, opacity0 + (opacity1 - opacity0) * t),
                    coverage8(float(covered)));
        if (paint == 0) continue;
        for (int r = 0; r < height; ++r) {
            std::uint32_t& d = pixels[ptrdiff_t(r) * stride + x];
            d = over(paint, d);
        }
    }
}

void SheetRaster::begin(std::uint32_t* pixels, int width, int height, int stride) {
    width = std::max(width, 0), height = std::max(height, 0);
    if (pixels != pixels_ || width != width_ || height != height_ || stride != stride_) {
        unknown_ = true;
        written_.assign(size_t(width), Run{});
        if (width != width_ || height != height_) {  // a backdrop of another size is gone
            backdrop_ = nullptr;
            backdropRows_.clear();
        }
        pixels_ = pixels;
        width_ = width, height_ = height, stride_ = stride;
        restTile();
    }
    count_ = 0;
}

// The tile's rows at rest, before any sheet is laid on them: the backdrop's colour in a row of
// one colour, which the sheets then cover as they cover each other; clear elsewhere.
void SheetRaster::restTile() {
    column_.assign(size_t(height_) * 16, 0.0f);
    if (!backdrop_) return;
    for (int r = 0; r < height_; ++r) {
        const float* flat = &backdropRows_[size_t(r) * 4];
        if (!(flat[3] > 0)) continue;
        for (int ch = 0; ch < 4; ++ch)
            store4(&column_[size_t(r) * 16 + size_t(ch) * 4], splat(flat[ch]));
    }
}

void SheetRaster::setBackdrop(const std::uint32_t* pixels, int stride) {
    unknown_ = true;
    backdrop_ = pixels, backdropStride_ = stride;
    backdropRows_.assign(size_t(height_) * 4, -1.0f);
    if (!pixels) return;
    // A row of one colour is laid under the sheets in the same sums that draw them.
    for (int r = 0; r < height_; ++r) {
        const std::uint32_t* row = pixels + ptrdiff_t(r) * stride;
        if (width_ == 0 ||
            std::any_of(row, row + width_, [&](std::uint32_t p) { return p != row[0]; }))
            continue;
        float* colour = &backdropRows_[size_t(r) * 4];
        for (int c = 0; c < 3; ++c) colour[c] = float((row[0] >> (8 * c)) & 0xff) / 255;
        colour[3] = 1;
    }
    restTile();
}

void SheetRaster::clearRow(int r) {
    std::uint32_t* row = pixels_ + ptrdiff_t(r) * stride_;
    if (backdrop_)
        std::memcpy(row, backdrop_ + ptrdiff_t(r) * backdropStride_, size_t(width_) * 4);
    else
        std::memset(row, 0, size_t(width_) * 4);
}

std::span<float> SheetRaster::addSheet(double centreY, const SheetStyle& style) {
    if (count_ == sheets_.size()) sheets_.emplace_back();
    Sheet& sheet = sheets_[count_++];
    sheet.centre2 = 2 * centreY;
    sheet.style = style;
    // Room for whole tiles of four columns: the boundaries past the last are the last's.
    const size_t boundaries = size_t(width_) + 1;
    if (sheet.curve.size() != boundaries + 3) {
        sheet.curve.assign(boundaries + 3, 0);
        sheet.stretch.assign(boundaries + 3, 1);
    }
    if (sheet.fill.size() != size_t(height_) * 4) {
        sheet.fill.assign(size_t(height_) * 4, 0);
        sheet.inside.assign(size_t(height_) * 4, 0);
    }
    return std::span<float>(sheet.curve).first(boundaries);
}

void SheetRaster::markDrawn(int top, int bottom) {
    top = std::clamp(top, 0, height_), bottom = std::clamp(bottom, 0, height_);
    if (top >= bottom) return;
    if (markedTop_ >= markedBottom_) markedTop_ = top, markedBottom_ = bottom;
    markedTop_ = std::min(markedTop_, top), markedBottom_ = std::max(markedBottom_, bottom);
    if (drawnTop_ >= drawnBottom_) drawnTop_ = top, drawnBottom_ = bottom;
    drawnTop_ = std::min(drawnTop_, top), drawnBottom_ = std::max(drawnBottom_, bottom);
}

void SheetRaster::markDrawn(int x, int top, int bottom) {
    top = std::clamp(top, 0, height_), bottom = std::clamp(bottom, 0, height_);
    if (x < 0 || x >= width_ || top >= bottom) return;
    Run& run = written_[size_t(x)];
    if (run.from >= run.to) run = {top, bottom};
    run.from = std::min(run.from, top), run.to = std::max(run.to, bottom);
    if (drawnTop_ >= drawnBottom_) drawnTop_ = top, drawnBottom_ = bottom;
    drawnTop_ = std::min(drawnTop_, top), drawnBottom_ = std::max(drawnBottom_, bottom);
}

void SheetRaster::prepare(Sheet& sheet) const {
    const size_t n = size_t(width_) + 1;
    std::fill(sheet.curve.begin() + std::ptrdiff_t(n), sheet.curve.end(), sheet.curve[n - 1]);
    const std::vector<float>& y = sheet.curve;
    // A line of slope m is √(1 + m²) times as tall as it is wide.
    float top = HUGE_VALF, bottom = -HUGE_VALF;  // of the upper outline, a NaN left out
    for (size_t x = 0; x < n; ++x) {
        const size_t l = x == 0 ? 0 : x - 1, r = x + 1 == n ? x : x + 1;
        const float m = r > l ? (y[r] - y[l]) / float(r - l) : 0.0f;
        sheet.stretch[x] = std::sqrt(1 + m * m);
        top = std::min(top, y[x]), bottom = std::max(bottom, y[x]);
    }
    std::fill(sheet.stretch.begin() + std::ptrdiff_t(n), sheet.stretch.end(), sheet.stretch[n - 1]);
    const SheetStyle& st = sheet.style;
    const double y0 = st.gradientTop, y1 = st.gradientBottom;
    // The band's paints, on the rows between the outline and its mirror that it can reach.
    const float c2 = float(sheet.centre2);
    const int from = rowFloor(std::min(top, c2 - bottom) - 1, height_);
    const int to = rowCeil(std::max(bottom, c2 - top) + 1, height_);
    for (int r = from; r < to; ++r) {
        double t = y1 - y0 > 1e-9 ? (r + 0.5 - y0) / (y1 - y0) : (r + 0.5 >= y0 ? 1 : 0);
        t = std::clamp(t, 0.0, 1.0);
        double opacity = st.stops[0].opacity;
        for (size_t s = 1; s < std::size(st.stops); ++s) {
            const GradientStop& a = st.stops[s - 1];
            const GradientStop& b = st.stops[s];
            if (t <= a.position) break;
            if (t >= b.position || b.position <= a.position) {
                opacity = b.opacity;
                continue;
            }
            opacity =
                a.opacity + (b.opacity - a.opacity) * (t - a.position) / (b.position - a.position);
            break;
        }
        const F4 fill = colour4(st.colour, opacity),
                 under = colour4(st.underlay, st.underlayOpacity);
        const F4 inside = fill + under * (1.0f - fill[3]);
        std::memcpy(&sheet.fill[size_t(r) * 4], &fill, sizeof fill);
        std::memcpy(&sheet.inside[size_t(r) * 4], &inside, sizeof inside);
    }
    const auto keep = [](float* to, F4 paint) { std::memcpy(to, &paint, sizeof paint); };
    keep(sheet.underlay, colour4(st.underlay, st.underlayOpacity));
    keep(sheet.glow, colour4(st.colour, st.glowOpacity));
    keep(sheet.line, colour4(st.colour, st.lineOpacity));
    keep(sheet.lower, colour4(st.colour, st.lowerOpacity));
    sheet.band = st.underlayOpacity > 0 || st.stops[0].opacity > 0 || st.stops[1].opacity > 0 ||
                 st.stops[2].opacity > 0;
}

void SheetRaster::draw() {
    drawnTop_ = drawnBottom_ = 0;
    if (pixels_ == nullptr || width_ == 0 || height_ == 0) return;
    settleVectorState();  // the raster engine may have drawn just before
    if (unknown_) {
        for (int r = 0; r < height_; ++r) clearRow(r);
        std::fill(written_.begin(), written_.end(), Run{});
        unknown_ = false;
    }
    for (int r = markedTop_; r < markedBottom_; ++r) clearRow(r);
    markedTop_ = markedBottom_ = 0;
    for (size_t i = 0; i < count_; ++i) prepare(sheets_[i]);
    int top = height_, bottom = 0;
    for (int x = 0; x < width_; x += 4) {
        const Run run = drawTile(x);
        if (run.from < run.to) top = std::min(top, run.from), bottom = std::max(bottom, run.to);
    }
    if (top < bottom) drawnTop_ = top, drawnBottom_ = bottom;
}

SheetRaster::Run SheetRaster::drawTile(int x0) {
    float* const tile = column_.data();
    Run used{height_, 0};
    // Source over the tile's row r: `paint` (b, g, r, a, premultiplied) on coverage c of each
    // of its four pixels. A coverage of 0 leaves a pixel as it is.
    const auto over = [&](int r, const float* paint, F4 c) {
        float* p = tile + size_t(r) * 16;
        F4 b = load4(p), g = load4(p + 4), rd = load4(p + 8), a = load4(p + 12);
        const F4 sa = paint[3] * c, keep = 1.0f - sa;
        b = paint[0] * c + b * keep;
        g = paint[1] * c + g * keep;
        rd = paint[2] * c + rd * keep;
        a = sa + a * keep;
        store4(p, b), store4(p + 4, g), store4(p + 8, rd), store4(p + 12, a);
    };
    const auto overAll = [&](int r, const float* paint) {
        float* p = tile + size_t(r) * 16;
        const float keep = 1.0f - paint[3];
        for (int ch = 0; ch < 4; ++ch) store4(p + 4 * ch, paint[ch] + load4(p + 4 * ch) * keep);
    };
    // Covers the rows between the edges, every pixel of the tile in the same way, with paint(r,
    // c) on coverage c and paintAll(r) on rows wholly inside in all four columns. A coverage
    // is what lies below the upper edge less what lies below the lower one, from the areas
    // above the row boundaries; above every lower edge only the upper counts, and below every
    // upper edge all of a row lies below it. There are few rows to a line, and the end of a
    // loop costs more than its arithmetic: the tile has three loops where a column had nine.
    const auto cover = [&](const Edge4& upper, const Edge4& lower, F4 lanes, auto&& paint,
                           auto&& paintAll) {
        const int from = rowFloor(lowest(upper.lo), height_);
        const int end = rowCeil(highest(lower.hi), height_);
        if (from >= end) return;
        used.from = std::min(used.from, from), used.to = std::max(used.to, end);
        const int belowUpper = std::clamp(rowCeil(highest(upper.hi), height_), from, end);
        const int aboveLower = std::clamp(rowFloor(lowest(lower.lo), height_), from, end);
        const int top = std::min(belowUpper, aboveLower), bottom = std::max(belowUpper, aboveLower);
        F4 above = upper.areaAbove(splat(float(from)));
        for (int r = from; r < top; ++r) {
            const F4 next = upper.areaAbove(splat(float(r + 1)));
            const F4 c = clamp01(next - above);
            above = next;
            paint(r, c * lanes);
        }
        if (belowUpper < aboveLower) {
            for (int r = top; r < bottom; ++r) paintAll(r);
        } else if (top < bottom) {
            F4 upperAbove = above, lowerAbove = lower.areaAbove(splat(float(top)));
            for (int r = top; r < bottom; ++r) {
                const F4 next = splat(float(r + 1));
                const F4 u = upper.areaAbove(next), l = lower.areaAbove(next);
                const F4 c = clamp01((u - upperAbove) - (l - lowerAbove));
                upperAbove = u, lowerAbove = l;
                paint(r, c * lanes);
            }
        }
        above = lower.areaAbove(splat(float(bottom)));
        for (int r = bottom; r < end; ++r) {
            const F4 next = lower.areaAbove(splat(float(r + 1)));
            const F4 c = clamp01(1.0f - (next - above));
            above = next;
            paint(r, c * lanes);
        }
    };
    for (size_t i = 0; i < count_; ++i) {
        const Sheet& sheet = sheets_[i];
        const SheetStyle& st = sheet.style;
        F4 y0 = load4(sheet.curve.data() + x0), y1 = load4(sheet.curve.data() + x0 + 1);
        const float c2 = float(sheet.centre2);
        // Not a number, or too far off to matter (and beyond what a float holds to a pixel):
        // such a column is left out, its edges put above the target.
        const I4 good = (abs4(y0) + abs4(y1) + std::abs(c2)) < 1e6f;
        if (!(good[0] | good[1] | good[2] | good[3])) continue;
        const F4 lanes = good ? splat(1) : F4{};
        y0 = good ? y0 : splat(-8), y1 = good ? y1 : splat(-8);
        const F4 m0 = good ? c2 - y0 : splat(-8), m1 = good ? c2 - y1 : splat(-8);
        const F4 k0 = load4(sheet.stretch.data() + x0), k1 = load4(sheet.stretch.data() + x0 + 1);
        if (sheet.band) {
            const float* fill = sheet.fill.data();
            const float* inside = sheet.inside.data();
            const float* underlay = sheet.underlay;
            cover(
                Edge4(y0, y1), Edge4(m0, m1), lanes,
                [&](int r, F4 c) {
                    over(r, underlay, c);
                    over(r, fill + size_t(r) * 4, c);
                },
                [&](int r) { overAll(r, inside + size_t(r) * 4); });
        }
        const auto line = [&](F4 mid0, F4 mid1, double half, bool across, const float* paint) {
            if (!(paint[3] > 0) || !(half > 0)) return;
            const F4 h0 = float(half) * (across ? k0 : splat(1));
            const F4 h1 = float(half) * (across ? k1 : splat(1));
            cover(
                Edge4(mid0 - h0, mid1 - h1), Edge4(mid0 + h0, mid1 + h1), lanes,
                [&](int r, F4 c) { over(r, paint, c); }, [&](int r) { over(r, paint, splat(1)); });
        };
        line(y0, y1, st.glowHalf, true, sheet.glow);
        line(y0, y1, st.lineHalf, true, sheet.line);
        line(m0, m1, st.lowerHalf, st.lowerAcross, sheet.lower);
    }
    // Out to the target: what was drawn now, and clear what the last frame drew elsewhere.
    const int columns = std::min(4, width_ - x0);
    int from = used.from, to = used.to;
    for (int l = 0; l < columns; ++l) {
        const Run& last = written_[size_t(x0 + l)];
        if (last.from < last.to) from = std::min(from, last.from), to = std::max(to, last.to);
    }
    std::uint32_t* out = pixels_ + x0;
    for (int r = from; r < to; ++r) {
        float* p = tile + size_t(r) * 16;
        std::uint32_t* row = out + ptrdiff_t(r) * stride_;
        const float* flat = backdrop_ ? &backdropRows_[size_t(r) * 4] : nullptr;
        I4 quad = packed4(load4(p), load4(p + 4), load4(p + 8), load4(p + 12));
        if (flat && !(flat[3] > 0)) {
            // The sheets alone over the backdrop's own pixels, as the raster engine lays a clear
            // layer over them. (A row of one colour held it from the start.)
            const std::uint32_t* back = backdrop_ + ptrdiff_t(r) * backdropStride_ + x0;
#if defined(__SSE2__)
            if (columns == 4)
                quad = I4(overFour(__m128i(quad),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(back))));
            else
#endif
                for (int l = 0; l < columns; ++l)
                    quad[l] = std::int32_t(ondrel::over(std::uint32_t(quad[l]), back[l]));
        }
        if (columns == 4)
            std::memcpy(row, &quad, sizeof quad);
        else
            for (int l = 0; l < columns; ++l) row[l] = std::uint32_t(quad[l]);
        if (flat && flat[3] > 0)
            for (int ch = 0; ch < 4; ++ch) store4(p + 4 * ch, splat(flat[ch]));
        else
            std::memset(p, 0, 16 * sizeof(float));
    }
    const Run drawn = used.from < used.to ? used : Run{};
    for (int l = 0; l < columns; ++l) written_[size_t(x0 + l)] = drawn;
    return drawn;
}

}  // namespace ondrel
