#include "platform/audio/volume_decibels.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

float volumeScalarToDecibels(float scalar) {
    if (!(scalar > 0.0f)) return kSilenceDecibels;  // also NaN
    const float clamped = std::min(scalar, 1.0f);
    return std::max(kSilenceDecibels, 60.0f * std::log10(clamped));
}

}  // namespace ondrel
