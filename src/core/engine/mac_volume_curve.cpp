#include "core/engine/mac_volume_curve.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

float MacVolumeCurve::gain(float scalar) {
    if (!std::isfinite(scalar)) return 0.0f;
    const float limited = std::clamp(scalar, 0.0f, 1.0f);
    return limited * limited;
}

float MacVolumeCurve::masterGain(float scalar, bool tap, float driverGain) {
    const float g = gain(scalar);
    if (tap) return g;
    if (!std::isfinite(driverGain) || driverGain <= 0.0f) return 1.0f;
    const float result = g / driverGain;
    return std::isfinite(result) ? result : 1.0f;
}

}  // namespace ondrel
