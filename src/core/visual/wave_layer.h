#pragma once
// One output as every visualiser sees it, and the colour rules the drawings share. Values;
// any thread.

#include <cmath>
#include <optional>

namespace ondrel {

// Channels 0–255 (sRGB).
struct LayerRgb {
    double r = 0, g = 0, b = 0;
    bool operator==(const LayerRgb&) const = default;
};

struct WaveLayer {
    double delaySeconds = 0;  // how far behind the earliest output this one plays
    double volume = 1;        // effective linear volume (row volume × master volume)
    bool muted = false;
    bool priming = false;  // running but not yet playing
    LayerRgb color;
    std::optional<double> bornAt;  // monotonic seconds at which the output was added
    bool operator==(const WaveLayer&) const = default;
};

namespace colour_rules {

inline double roundAway(double v) {
    return std::round(v);
}  // halves away from zero

// The layer's colour, or the priming colour while it primes.
inline LayerRgb layerColour(const WaveLayer& layer, LayerRgb priming) {
    return layer.priming ? priming : layer.color;
}

// Each channel moves the fraction a toward white.
inline LayerRgb lifted(LayerRgb c, double a) {
    auto f = [a](double v) { return roundAway(v + (255 - v) * a); };
    return {f(c.r), f(c.g), f(c.b)};
}

// Each channel moves 60 % toward the backing.
inline LayerRgb muted(LayerRgb c, LayerRgb backing) {
    auto f = [](double v, double b) { return roundAway(v + (b - v) * 0.6); };
    return {f(c.r, backing.r), f(c.g, backing.g), f(c.b, backing.b)};
}

// What one layer counts for when layers stack: all of it alone, half among several.
inline double share(int layers) {
    return layers == 1 ? 1.0 : 0.5;
}

}  // namespace colour_rules
}  // namespace ondrel
