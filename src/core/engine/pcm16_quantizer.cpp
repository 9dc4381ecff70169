#include "core/engine/pcm16_quantizer.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

int16_t PCM16Quantizer::sample(float x) {
    if (x == 0.0f || !std::isfinite(x)) return 0;
    step();
    const double u1 = uniform();
    step();
    const double u2 = uniform();
    // u1 − u2 is triangular on (−1, 1): the error stays independent of the signal.
    const double y = std::round(static_cast<double>(x) * 32767.0 + (u1 - u2));
    return static_cast<int16_t>(std::clamp(y, -32768.0, 32767.0));
}

void PCM16Quantizer::convert(const float* samples, size_t count, std::span<int16_t> into) {
    const size_t n = std::min(count, into.size());
    for (size_t i = 0; i < n; ++i) into[i] = sample(samples[i]);
}

}  // namespace ondrel
