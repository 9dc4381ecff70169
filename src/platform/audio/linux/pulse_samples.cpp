#include "platform/audio/linux/pulse_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrel {

namespace {

constexpr float kS16Scale = 32768.0f;

}  // namespace

bool pulseCarriesFormat(pa_sample_format_t format) {
    return format == PA_SAMPLE_FLOAT32NE || format == PA_SAMPLE_S16NE;
}

void floatToPulseSamples(const float* in, void* out, size_t count, pa_sample_format_t format) {
    if (format != PA_SAMPLE_S16NE) {
        std::memcpy(out, in, count * sizeof(float));
        return;
    }
    auto* to = static_cast<int16_t*>(out);
    size_t i = 0;
#if defined(__SSE2__)
    // Eight at a time: clipped, scaled, rounded in the default (nearest-even) mode as lrintf
    // does, and saturated to 16 bits.
    const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f), scale = _mm_set1_ps(kS16Scale);
    for (; i + 8 <= count; i += 8) {
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i), lo), hi);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i + 4), lo), hi);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(_mm_mul_ps(a, scale)),
                                               _mm_cvtps_epi32(_mm_mul_ps(b, scale)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), packed);
    }
#endif
    for (; i < count; ++i) {
        const float v = std::clamp(in[i], -1.0f, 1.0f);
        to[i] = static_cast<int16_t>(std::clamp<long>(std::lrintf(v * kS16Scale), -32768, 32767));
    }
}

void pulseSamplesToFloat(const void* in, float* out, size_t count, pa_sample_format_t format) {
    if (format != PA_SAMPLE_S16NE) {
        std::memcpy(out, in, count * sizeof(float));
        return;
    }
    const auto* from = static_cast<const int16_t*>(in);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(from[i]) * (1.0f / kS16Scale);
}

}  // namespace ondrel
