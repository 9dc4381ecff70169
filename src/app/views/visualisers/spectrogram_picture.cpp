#include "app/views/visualisers/spectrogram_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/views/visualisers/row_blend.h"
#include "core/visual/premultiplied_pixel.h"
#include "core/visual/spectrum_history.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrel {

namespace {

// Where a picture pixel's centre lies among `size` history pixels stretched over `length`
// device pixels from `start`: the first of the two it mixes and the second's weight.
void place(int pixel, double start, double length, int size, int& index, double& weight) {
    const double at =
        std::clamp((pixel + 0.5 - start) * size / length - 0.5, 0.0, double(size - 1));
    index = std::min(int(at), size - 2);
    weight = at - index;
}

}  // namespace

void SpectrogramPicture::layOut(QRectF rect, double scale) {
    rect_ = rect;
    scale_ = scale;
    const double left = rect.left() * scale, top = rect.top() * scale;
    const double right = rect.right() * scale, bottom = rect.bottom() * scale;
    // Every pixel the inset touches; those on its edges keep the part they cover, as the raster
    // engine draws an image into a rectangle with antialiasing.
    const int x0 = int(std::floor(left)), y0 = int(std::floor(top));
    const int x1 = int(std::ceil(right)), y1 = int(std::ceil(bottom));
    const auto part = [](int pixel, double from, double to) {
        return std::clamp(std::min(to, pixel + 1.0) - std::max(from, double(pixel)), 0.0, 1.0);
    };
    if (x1 <= x0 || y1 <= y0) {
        image_ = QImage();
        return;
    }
    const QSize size(x1 - x0, y1 - y0);
    if (image_.size() != size) image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (image_.isNull()) return;
    origin_ = QPointF(x0 / scale, y0 / scale);

    columns_.resize(size_t(size.width()));
    columnWeights_.resize(size_t(size.width()));
    for (int x = 0; x < size.width(); ++x) {
        double weight;
        place(x0 + x, left, right - left, spectrogramWidth, columns_[size_t(x)], weight);
        columnWeights_[size_t(x)] = float(weight);
    }
    firstColumnCover_ = part(x0, left, right);
    lastColumnCover_ = part(x1 - 1, left, right);
    lineCovers_.resize(size_t(size.height()));
    for (int y = 0; y < size.height(); ++y) lineCovers_[size_t(y)] = part(y0 + y, top, bottom);
    lines_.resize(size_t(size.height()));
    lineWeights_.resize(size_t(size.height()));
    for (int y = 0; y < size.height(); ++y) {
        double weight;
        place(y0 + y, top, bottom - top, spectrogramHeight, lines_[size_t(y)], weight);
        lineWeights_[size_t(y)] = std::min(int(weight * 32768 + 0.5), 32767);
    }

    wideLine_[0] = wideLine_[1] = -1;
    for (auto& w : wide_) w.assign(size_t(size.width()) * 4 + 8, 0);
}

void SpectrogramPicture::widen(int slot, const std::uint8_t* history, int line) {
    wideLine_[slot] = line;
    const std::uint8_t* in = history + size_t(line) * spectrogramStride;
    std::int16_t* out = wide_[slot].data();
    const int count = int(columns_.size());
    for (int x = 0; x < count; ++x) {
        const std::uint8_t* a = in + columns_[size_t(x)] * 4;
        const float t = columnWeights_[size_t(x)];
#if defined(__SSE2__)
        // r, g, b, x of both history pixels as floats, mixed, then stored as b, g, r, opaque.
        const __m128i zero = _mm_setzero_si128();
        std::uint32_t pair[2];
        std::memcpy(pair, a, 8);
        const __m128i bytes =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair)), zero);
        const __m128 first = _mm_cvtepi32_ps(_mm_unpacklo_epi16(bytes, zero));
        const __m128 second = _mm_cvtepi32_ps(_mm_unpackhi_epi16(bytes, zero));
        const __m128 mixed = _mm_add_ps(
            _mm_mul_ps(_mm_add_ps(first, _mm_mul_ps(_mm_sub_ps(second, first), _mm_set1_ps(t))),
                       _mm_set1_ps(64)),
            _mm_set1_ps(0.5f));
        alignas(16) std::int32_t v[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(v), _mm_cvttps_epi32(mixed));
        out[x * 4] = std::int16_t(v[2]);
        out[x * 4 + 1] = std::int16_t(v[1]);
        out[x * 4 + 2] = std::int16_t(v[0]);
#else
        for (int c = 0; c < 3; ++c) {
            const float v = (float(a[2 - c]) + (float(a[6 - c]) - float(a[2 - c])) * t) * 64;
            out[x * 4 + c] = std::int16_t(v + 0.5f);
        }
#endif
        out[x * 4 + 3] = 255 * 64;
    }
}

bool SpectrogramPicture::lay(const std::uint8_t* history, QRectF rect, double scale) {
    if (history == nullptr || !(scale > 0) || !(rect.width() > 0) || !(rect.height() > 0) ||
        !(rect.right() * scale <= 32768) || !(rect.bottom() * scale <= 32768))
        return false;
    if (rect != rect_ || scale != scale_) layOut(rect, scale);
    if (image_.isNull()) return false;
    settleVectorState();
    wideLine_[0] = wideLine_[1] = -1;  // the history changed since the last frame
    const int width = image_.width();
    const qsizetype stride = image_.bytesPerLine() / 4;
    auto* const pixels = reinterpret_cast<std::uint32_t*>(image_.bits());
    for (int y = 0; y < image_.height(); ++y) {
        const int j = lines_[size_t(y)];
        // The slots hold lines j and j + 1, whichever slot each is in.
        int upperSlot = wideLine_[0] == j ? 0 : wideLine_[1] == j ? 1 : -1;
        if (upperSlot < 0) {
            upperSlot = wideLine_[0] == j + 1 ? 1 : 0;
            widen(upperSlot, history, j);
        }
        const int lowerSlot = 1 - upperSlot;
        if (wideLine_[lowerSlot] != j + 1) widen(lowerSlot, history, j + 1);
        const std::int16_t* upper = wide_[upperSlot].data();
        const std::int16_t* lower = wide_[lowerSlot].data();
        const int mix = lineWeights_[size_t(y)];
        std::uint32_t* out = pixels + qsizetype(y) * stride;
        int x = 0;
#if defined(__SSE2__)
        const __m128i weight = _mm_set1_epi16(std::int16_t(mix));
        for (; x + 4 <= width; x += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                             _mm_packus_epi16(blendedTwo(upper, lower, x, weight),
                                              blendedTwo(upper, lower, x + 2, weight)));
#endif
        for (; x < width; ++x) out[x] = blendedPixel(upper, lower, x, mix);
        // The edges' part pixels.
        const double line = lineCovers_[size_t(y)];
        if (line < 1) {
            const std::uint32_t c = coverage8(float(line));
            for (int i = 0; i < width; ++i) out[i] = byteMul(out[i], c);
        }
        if (firstColumnCover_ < 1) out[0] = byteMul(out[0], coverage8(float(firstColumnCover_)));
        if (lastColumnCover_ < 1)
            out[width - 1] = byteMul(out[width - 1], coverage8(float(lastColumnCover_)));
    }
    return true;
}

}  // namespace ondrel
