#include "app/views/visualisers/blur_layer.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "app/views/visualisers/blended_rows.h"
#include "app/views/visualisers/blur_passes.h"
#include "core/visual/premultiplied_pixel.h"
#include "uikit/blur.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrel {

namespace {
inline std::uint32_t packed(BlurLayer::Pixel4 p) {
    return packedRounded(p);  // channels 0 … 255, never past alpha
}

inline BlurLayer::Pixel4 unpacked(std::uint32_t p) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p)), zero), zero);
    return BlurLayer::Pixel4(_mm_cvtepi32_ps(wide));
#else
    return BlurLayer::Pixel4{float(p & 0xff), float((p >> 8) & 0xff), float((p >> 16) & 0xff),
                             float(p >> 24)};
#endif
}

}  // namespace

// A blur of σ points drawn at 2 / σ of the size (σ of two pixels there) keeps its kernel 13 taps
// wide whatever the radius, which is what keeps a wide glow cheap.
double BlurLayer::reduction(double radius, double sigmaPixels) {
    return std::clamp(sigmaPixels / std::max(radius, 1.0), 0.1, 0.5);
}

QRectF BlurLayer::spread(const QRectF& bounds, double radius) {
    const double margin = 3 * std::max(radius, 0.0) + 2;  // the kernel's reach, and a pixel more
    return bounds.adjusted(-margin, -margin, margin, margin);
}

void BlurLayer::paint(QPainter& painter, QSizeF size, double radius,
                      const std::function<void(QPainter&)>& draw, QRectF area) {
    paintPixels(painter, size, radius, painted(draw), area);
}

BlurLayer::PixelDraw BlurLayer::painted(const std::function<void(QPainter&)>& draw) {
    return [draw](QImage& layer, QPointF origin, double scale) {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-origin);
        p.scale(scale, scale);
        draw(p);
    };
}

void BlurLayer::paintPixels(QPainter& painter, QSizeF size, double radius, const PixelDraw& draw,
                            QRectF area) {
    if (!render(size, radius, draw, area)) return;
    storeBlurred();
    const QImage layer(
        image_.constBits() + qsizetype(part_.top()) * image_.bytesPerLine() + part_.left() * 4,
        part_.width(), part_.height(), image_.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(part_.left() / reduction_, part_.top() / reduction_,
                             part_.width() / reduction_, part_.height() / reduction_),
                      layer);
    painter.restore();
}

bool BlurLayer::render(QSizeF size, double radius, const PixelDraw& draw, QRectF area,
                       double sigmaPixels) {
    const double reduction = BlurLayer::reduction(radius, sigmaPixels);
    reduction_ = reduction;
    part_ = {};
    const QSize pixels(std::max(1, int(std::ceil(size.width() * reduction))),
                       std::max(1, int(std::ceil(size.height() * reduction))));
    // The image only grows: a radius that changes every frame (the radial halo's) changes the
    // size wanted every frame.
    if (image_.width() < pixels.width() || image_.height() < pixels.height())
        image_ =
            QImage(std::max(image_.width(), pixels.width()),
                   std::max(image_.height(), pixels.height()), QImage::Format_ARGB32_Premultiplied);
    if (image_.isNull()) return false;
    // The part drawn, in whole pixels of the image.
    const QRectF whole(QPointF(0, 0), size);
    area = area.isEmpty() ? whole : area.intersected(whole);
    const QRect part = QRect(QPoint(int(std::floor(area.left() * reduction)),
                                    int(std::floor(area.top() * reduction))),
                             QPoint(int(std::ceil(area.right() * reduction)) - 1,
                                    int(std::ceil(area.bottom() * reduction)) - 1))
                           .intersected(QRect(QPoint(0, 0), pixels));
    if (part.isEmpty()) return false;
    QImage layer(image_.bits() + qsizetype(part.top()) * image_.bytesPerLine() + part.left() * 4,
                 part.width(), part.height(), image_.bytesPerLine(),
                 QImage::Format_ARGB32_Premultiplied);  // a view of the part, no copy
    layer.fill(Qt::transparent);
    draw(layer, QPointF(part.topLeft()), reduction);
    part_ = part;
    blur(radius * reduction);
    return true;
}

// The kit's Gaussian (3σ taps each side, transparent past the edges) on the part drawn, with
// its planes kept from frame to frame: the rows go first, then each output row gathers whole
// input rows. Only the columns each row holds something in, widened by the kernel's reach, are
// worked on. The result stays in `blurred_` for layInto() (storeBlurred() puts it back into the
// image's bytes).
void BlurLayer::blur(double sigma) {
    settleVectorState();  // the layer was just filled by the raster engine
    const int w = part_.width(), h = part_.height();
    if (sigma != sigma_) {
        sigma_ = sigma;
        kernel_ = gaussianKernel(sigma);
    }
    const int radius = int(kernel_.size() / 2);
    plane_.resize(size_t(w) * size_t(h));
    blurred_.resize(size_t(w) * size_t(h));
    // A row with the kernel's reach of transparent pixels each side, so no tap needs a test.
    row_.assign(size_t(w + 2 * radius) + 1, Pixel4{});
    sources_.resize(size_t(2 * radius + 1));
    sourceWeights_.resize(size_t(2 * radius + 1));
    // Plain pointers: the compiler cannot tell the members' data from what the loops write.
    const float* const kernel = kernel_.data();
    Pixel4* const row = row_.data() + radius;
    const Pixel4** const sources = sources_.data();
    float* const weights = sourceWeights_.data();
    const qsizetype stride = image_.bytesPerLine() / 4;
    const auto* const bits = reinterpret_cast<const std::uint32_t*>(image_.constBits()) +
                             part_.top() * stride + part_.left();
    planeSpans_.assign(size_t(h), Span{});
    blurredSpans_.assign(size_t(h), Span{});
    // Four outputs at a time, each its own sum, every tap a weight on a line of inputs.
    const auto convolve = [](Pixel4* out, int count, const Pixel4* const* in, const float* weight,
                             int lines) {
        int x = 0;
        for (; x + 4 <= count; x += 4) {
            Pixel4 s0{}, s1{}, s2{}, s3{};
            for (int t = 0; t < lines; ++t) {
                const Pixel4* p = in[t] + x;
                const float k = weight[t];
                s0 += k * p[0], s1 += k * p[1], s2 += k * p[2], s3 += k * p[3];
            }
            out[x] = s0, out[x + 1] = s1, out[x + 2] = s2, out[x + 3] = s3;
        }
        for (; x < count; ++x) {
            Pixel4 sum{};
            for (int t = 0; t < lines; ++t) sum += weight[t] * in[t][x];
            out[x] = sum;
        }
    };
    // Along a row the kernel is symmetric: the taps either side of the centre share a weight.
    const float* const half = kernel + radius;
#if defined(__x86_64__) || defined(__i386__)
    const bool wide = build_ < 0 ? blendedRowsBuildRuns(1) : build_ == 1 && blendedRowsBuildRuns(1);
#endif
    const auto across = [&](Pixel4* out, int count, const Pixel4* in) {
        int x = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (wide) x = blur_avx2::across(out, count, in, half, radius);
#endif
        for (; x + 4 <= count; x += 4) {
            const Pixel4* p = in + x;
            Pixel4 s0 = half[0] * p[0], s1 = half[0] * p[1], s2 = half[0] * p[2],
                   s3 = half[0] * p[3];
            for (int k = 1; k <= radius; ++k) {
                const float c = half[k];
                s0 += c * (p[-k] + p[k]), s1 += c * (p[1 - k] + p[1 + k]);
                s2 += c * (p[2 - k] + p[2 + k]), s3 += c * (p[3 - k] + p[3 + k]);
            }
            out[x] = s0, out[x + 1] = s1, out[x + 2] = s2, out[x + 3] = s3;
        }
        for (; x < count; ++x) {
            Pixel4 sum = half[0] * in[x];
            for (int k = 1; k <= radius; ++k) sum += half[k] * (in[x - k] + in[x + k]);
            out[x] = sum;
        }
    };
    // Down a column with every line there, the same: lines k and 2 × radius − k share a weight.
    const auto down = [&](Pixel4* out, int count, const Pixel4* const* in) {
        int x = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (wide) x = blur_avx2::down(out, count, in, half, radius);
#endif
        for (; x + 4 <= count; x += 4) {
            const Pixel4* centre = in[radius] + x;
            Pixel4 s0 = half[0] * centre[0], s1 = half[0] * centre[1], s2 = half[0] * centre[2],
                   s3 = half[0] * centre[3];
            for (int k = 1; k <= radius; ++k) {
                const Pixel4 *p = in[radius - k] + x, *q = in[radius + k] + x;
                const float c = half[k];
                s0 += c * (p[0] + q[0]), s1 += c * (p[1] + q[1]);
                s2 += c * (p[2] + q[2]), s3 += c * (p[3] + q[3]);
            }
            out[x] = s0, out[x + 1] = s1, out[x + 2] = s2, out[x + 3] = s3;
        }
        for (; x < count; ++x) {
            Pixel4 sum = half[0] * in[radius][x];
            for (int k = 1; k <= radius; ++k)
                sum += half[k] * (in[radius - k][x] + in[radius + k][x]);
            out[x] = sum;
        }
    };
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* in = bits + y * stride;
        int first = 0;
        while (first < w && in[first] == 0) ++first;
        if (first == w) continue;
        int last = w;
        while (in[last - 1] == 0) --last;
        for (int x = first; x < last; ++x) row[x] = unpacked(in[x]);
        // What the row holds, spread by the kernel's reach.
        const Span span{std::max(first - radius, 0), std::min(last + radius, w)};
        planeSpans_[size_t(y)] = span;
        across(&plane_[size_t(y) * size_t(w) + size_t(span.from)], span.to - span.from,
               row + span.from);
        std::fill(row + first, row + last, Pixel4{});
    }
    for (int y = 0; y < h; ++y) {
        int lines = 0;
        Span span{w, 0};
        for (int k = std::max(-radius, -y); k <= std::min(radius, h - 1 - y); ++k) {
            const Span& from = planeSpans_[size_t(y + k)];
            if (from.from >= from.to) continue;
            span.from = std::min(span.from, from.from), span.to = std::max(span.to, from.to);
        }
        if (span.from >= span.to) continue;
        for (int k = std::max(-radius, -y); k <= std::min(radius, h - 1 - y); ++k) {
            const Span& from = planeSpans_[size_t(y + k)];
            if (from.from >= from.to) continue;
            // A contributing row is zero outside its own span: clear what this sum reads there.
            Pixel4* line = &plane_[size_t(y + k) * size_t(w)];
            if (from.from > span.from || from.to < span.to) {
                std::fill(line + span.from, line + from.from, Pixel4{});
                std::fill(line + from.to, line + span.to, Pixel4{});
                planeSpans_[size_t(y + k)] = {std::min(from.from, span.from),
                                              std::max(from.to, span.to)};
            }
            sources[lines] = line + span.from;
            weights[lines++] = kernel[k + radius];
        }
        Pixel4* const sum = &blurred_[size_t(y) * size_t(w)];
        if (lines == 2 * radius + 1)
            down(sum + span.from, span.to - span.from, sources);
        else
            convolve(sum + span.from, span.to - span.from, sources, weights, lines);
        // Trimmed to what rounds to anything: the Gaussian's far reach holds next to nothing.
        while (span.from < span.to && sum[span.from][3] < 0.5f) ++span.from;
        while (span.from < span.to && sum[span.to - 1][3] < 0.5f) --span.to;
        blurredSpans_[size_t(y)] = span;
    }
}

void BlurLayer::storeBlurred() {
    const int w = part_.width(), h = part_.height();
    const qsizetype stride = image_.bytesPerLine() / 4;
    auto* const bits =
        reinterpret_cast<std::uint32_t*>(image_.bits()) + part_.top() * stride + part_.left();
    for (int y = 0; y < h; ++y) {
        std::uint32_t* out = bits + y * stride;
        const Span& span = blurredSpans_[size_t(y)];
        std::fill(out, out + w, 0u);
        const Pixel4* sum = &blurred_[size_t(y) * size_t(w)];
        for (int x = span.from; x < span.to; ++x) out[x] = packed(sum[x]);
    }
}

namespace {

#if defined(__SSE2__)
// Four float pixels (b, g, r, a; 0 … 255, never past alpha), each rounded to the nearest, as
// four packed pixels.
inline __m128i packedFour(BlurLayer::Pixel4 a, BlurLayer::Pixel4 b, BlurLayer::Pixel4 c,
                          BlurLayer::Pixel4 d) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i ab = _mm_packs_epi32(_mm_cvttps_epi32(_mm_add_ps(__m128(a), half)),
                                       _mm_cvttps_epi32(_mm_add_ps(__m128(b), half)));
    const __m128i cd = _mm_packs_epi32(_mm_cvttps_epi32(_mm_add_ps(__m128(c), half)),
                                       _mm_cvttps_epi32(_mm_add_ps(__m128(d), half)));
    return _mm_packus_epi16(ab, cd);
}

#endif

}  // namespace

// The layer's pixel centres lie at (i + 0.5) / reduction points; a target pixel takes the
// bilinear mix of the four around its centre, held at the layer's edges, as a smooth transform
// draws it. Each layer row is first widened to the target's columns, once, in fixed point (64ths
// of a channel step); a target row then mixes the two layer rows around it, eight channels at a
// time.
RowSpan BlurLayer::layInto(const PixelTarget& target, double scale, bool replace) {
    return lay(target, scale, replace ? Laying::inPlace : Laying::over);
}

RowSpan BlurLayer::layWholeRowsInto(const PixelTarget& target, double scale) {
    return lay(target, scale, Laying::wholeRows);
}

RowSpan BlurLayer::lay(const PixelTarget& target, double scale, Laying laying) {
    settleVectorState();
    if (part_.isEmpty() || target.pixels == nullptr || !(scale > 0)) return {};
    const bool replace = laying != Laying::over, whole = laying == Laying::wholeRows;
    const double step = reduction_ / scale;  // layer pixels a target pixel
    const auto span = [&](int from, int count, int limit, int& first, int& end) {
        first = std::clamp(int(std::floor(from / reduction_ * scale)), 0, limit);
        end = std::clamp(int(std::ceil((from + count) / reduction_ * scale)), 0, limit);
    };
    int x0, x1, y0, y1;
    span(part_.left(), part_.width(), target.width, x0, x1);
    span(part_.top(), part_.height(), target.height, y0, y1);
    if (x0 >= x1 || y0 >= y1) return {};
    const int lw = part_.width(), lh = part_.height();
    const auto place = [&](int i, int origin, int size, int& index, float& weight) {
        const double at = std::clamp((i + 0.5) * step - 0.5 - origin, 0.0, double(size - 1));
        index = std::min(int(at), std::max(size - 2, 0));
        weight = size > 1 ? float(at - index) : 0.0f;
    };
    // Each target column mixes a pair of neighbouring layer pixels: the left one's index and
    // the right one's weight. The indices rise with the columns.
    columns_.resize(size_t(x1 - x0));
    weights_.resize(size_t(x1 - x0));
    for (int x = x0; x < x1; ++x)
        place(x, part_.left(), lw, columns_[size_t(x - x0)], weights_[size_t(x - x0)]);
    row_.resize(size_t(lw) + 1);
    // Plain pointers: the compiler cannot tell the members' data from what the loops write.
    const int* const pairs = columns_.data();
    const float* const weights = weights_.data();
    Pixel4* const row = row_.data();
    // Two widened rows, by target column; each is clear outside the columns it holds.
    const size_t slotSize = size_t(target.width) * 4 + 8;
    for (WideRow& slot : wide_) {
        if (slot.values.size() != slotSize) {
            slot.values.assign(slotSize, 0);
            slot.from = slot.to = 0;
        }
        std::fill(slot.values.begin() + slot.from * 4, slot.values.begin() + slot.to * 4, 0);
        slot.from = slot.to = 0;
        slot.row = -1;
    }
    const auto widen = [&](WideRow& slot, int j) {
        std::fill(slot.values.begin() + slot.from * 4, slot.values.begin() + slot.to * 4, 0);
        slot.row = j;
        slot.from = slot.to = 0;
        const Span& held = blurredSpans_[size_t(j)];
        if (held.from >= held.to) return;
        const Pixel4* source = &blurred_[size_t(j) * size_t(lw)];
        for (int i = held.from; i < held.to; ++i) row[i] = source[i] * 64.0f;
        if (held.from > 0) row[held.from - 1] = Pixel4{};
        row[held.to] = Pixel4{};
        // The target columns whose pair touches what the row holds.
        const int left =
            x0 + int(std::lower_bound(pairs, pairs + (x1 - x0), held.from - 1) - pairs);
        const int right = x0 + int(std::lower_bound(pairs, pairs + (x1 - x0), held.to) - pairs);
        std::int16_t* out = slot.values.data();
        const auto mixed = [&](int x) {
            const int i = pairs[x - x0];
            return row[i] + (row[i + 1] - row[i]) * weights[x - x0] + 0.5f;
        };
        int x = left;
#if defined(__SSE2__)
        for (; x + 2 <= right; x += 2)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4),
                             _mm_packs_epi32(_mm_cvttps_epi32(__m128(mixed(x))),
                                             _mm_cvttps_epi32(__m128(mixed(x + 1)))));
#endif
        for (; x < right; ++x) {
            const Pixel4 v = mixed(x);
            for (int c = 0; c < 4; ++c) out[x * 4 + c] = std::int16_t(v[c]);
        }
        slot.from = left, slot.to = right;
    };
    const auto slotFor = [&](int j, const WideRow* keep) -> WideRow& {
        for (WideRow& slot : wide_)
            if (slot.row == j) return slot;
        WideRow& free = &wide_[0] == keep ? wide_[1] : wide_[0];
        widen(free, j);
        return free;
    };
    RowSpan written;
    for (int y = y0; y < y1; ++y) {
        int j;
        float g;
        place(y, part_.top(), lh, j, g);
        const int k = std::min(j + 1, lh - 1);
        const WideRow& a = slotFor(j, nullptr);
        const WideRow& b = slotFor(k, &a);
        const bool hasA = a.from < a.to, hasB = b.from < b.to;
        std::uint32_t* const out = target.pixels + qsizetype(y) * target.stride;
        if (!hasA && !hasB) {
            if (whole) std::fill(out, out + target.width, 0u);
            continue;
        }
        const int from = hasA && hasB ? std::min(a.from, b.from) : hasA ? a.from : b.from;
        const int to = hasA && hasB ? std::max(a.to, b.to) : hasA ? a.to : b.to;
        const int mix = std::min(int(g * 32768 + 0.5f), 32767);  // g in 15 bits
        if (whole) std::fill(out, out + from, 0u), std::fill(out + to, out + target.width, 0u);
        layBlendedRow(out, a.values.data(), b.values.data(), from, to, mix, replace, build_);
        written.include({y, y + 1});
    }
    return whole ? RowSpan{y0, y1} : written;
}

PixelTarget PixelLayer::begin(QPainter& painter, QSizeF size) {
    return start(painter, size, true);
}

PixelTarget PixelLayer::beginUncleared(QPainter& painter, QSizeF size) {
    return start(painter, size, false);
}

PixelTarget PixelLayer::start(QPainter& painter, QSizeF size, bool clear) {
    // The device actually painted: a window's backing store, or an image a caller renders the
    // widget into at its own scale.
    const QPaintDevice* device =
        painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
    scale_ = device ? device->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::ceil(size.width() * scale_)),
                       int(std::ceil(size.height() * scale_)));
    if (image_.size() != pixels) {
        image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        if (!image_.isNull()) image_.fill(Qt::transparent);
        drawn_ = {};
    }
    if (image_.isNull()) return {};
    const qsizetype line = image_.bytesPerLine();
    if (clear && drawn_.top < drawn_.bottom)
        std::memset(image_.bits() + drawn_.top * line, 0,
                    size_t((drawn_.bottom - drawn_.top) * line));
    drawn_ = {};
    return {reinterpret_cast<std::uint32_t*>(image_.bits()), image_.width(), image_.height(),
            int(line / 4)};
}

void PixelLayer::paint(QPainter& painter) {
    if (image_.isNull() || drawn_.top >= drawn_.bottom) return;
    drawRowsInBands(painter, QPointF(0, 0), image_, drawn_.top, drawn_.bottom, scale_);
}

void drawRowsInBands(QPainter& painter, QPointF at, const QImage& image, int from, int to,
                     double scale) {
    constexpr int band = 64;
    from = std::max(from, 0), to = std::min(to, image.height());
    for (int row = from; row < to; row += band) {
        const int rows = std::min(band, to - row);
        painter.drawImage(QRectF(at.x(), at.y() + row / scale, image.width() / scale, rows / scale),
                          image, QRectF(0, row, image.width(), rows));
    }
}

}  // namespace ondrel
