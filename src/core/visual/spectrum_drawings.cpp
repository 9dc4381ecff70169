#include "core/visual/spectrum_drawings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ondrel {

using namespace colour_rules;

namespace {
constexpr int bandCount = 48;

float bandAt(std::span<const float> values, int i) {
    return i < int(values.size()) ? values[size_t(i)] : 0.0f;
}
}  // namespace

void layoutBars(BarsFrame& out, std::span<const WaveLayer> layers, std::span<const BandView> bands,
                const DrawPalette& palette, double w, double h) {
    out.segments.clear();
    out.floorMarks.clear();
    out.reflections.clear();
    out.caps.clear();
    out.base = h - 18;
    out.maxBar = out.base - 16;
    out.barW = (w - 40 - 141) / bandCount;
    out.corner = std::min(out.barW / 2, 3.0);
    const size_t n = std::min(layers.size(), bands.size());
    out.drawn = n > 0 && out.barW > 0 && out.maxBar > 0;
    if (!out.drawn) return;
    const double share = colour_rules::share(int(n));
    const double step = out.barW + 3;
    for (int i = 0; i < bandCount; ++i) {
        const double x = 20 + i * step;
        const double lift = double(i) / 47 * 0.42;
        double top = out.base;
        double peakSum = 0;
        for (size_t j = 0; j < n; ++j) {
            const double seg = out.maxBar * std::min(share * bandAt(bands[j].levels, i), 1.0);
            peakSum += share * bandAt(bands[j].peaks, i);
            const double y = top - seg;
            if (seg > 0.5 && y > 16) {
                LayerRgb c = lifted(layerColour(layers[j], palette.priming), lift);
                if (layers[j].muted) c = muted(c, palette.backing);
                out.segments.push_back({x, y, out.barW, seg, out.corner, c});
                top = y;
            }
        }
        const double stack = out.base - top;
        if (stack < 2) out.floorMarks.push_back({x, out.base - 2, out.barW, 2, 1, palette.ink});
        if (stack > 2) {
            const LayerRgb c = lifted(layerColour(layers[n - 1], palette.priming), lift);
            out.reflections.push_back(
                {x, out.base + 3, out.barW, std::min(stack * 0.25, 14.0), out.corner, c});
        }
        const double capH = peakSum >= 1 ? out.maxBar : std::max(out.maxBar * peakSum, 2.0);
        out.caps.push_back({x, out.base - capH - 4, out.barW, 2, 1, palette.ink});
    }
}

void layoutRadial(RadialFrame& out, std::span<const WaveLayer> layers,
                  std::span<const BandView> bands, const DrawPalette& palette, double w, double h,
                  double now) {
    out.spokes.clear();
    out.peakDots.clear();
    const size_t n = std::min(layers.size(), bands.size());
    if (n == 0 || w <= 0 || h <= 0) return;
    const double share = colour_rules::share(int(n));
    out.cx = w / 2;
    out.cy = h / 2;
    const double m = std::min(w, h);
    double bassSum = 0;
    for (size_t j = 0; j < n; ++j) bassSum += bands[j].bass;
    const double b = std::min(share * bassSum, 1.0);
    out.bass = b;
    out.r0 = m * (0.17 + 0.05 * b);
    out.ring = m / 2 - out.r0 - 10;
    const double limit = out.r0 + out.ring + 3;
    const double spin = std::fmod(now, 90.0) / 90 * 2 * std::numbers::pi;

    LayerRgb glow = palette.backing;
    for (size_t j = 0; j < n; ++j) {
        const double a = std::min(double(bands[j].bass) * 1.2, 1.0);
        const LayerRgb c = layerColour(layers[j], palette.priming);
        auto mix = [a](double g, double v) { return roundAway(g + (v - g) * a); };
        glow = {mix(glow.r, c.r), mix(glow.g, c.g), mix(glow.b, c.b)};
    }
    out.glow = glow;
    out.haloBlur = 10 * b + 14;
    out.haloOpacity = 0.4 * b + 0.35;
    out.haloWidth = 10 * b + 6;
    out.innerOpacity = 0.55 + 0.35 * b;
    out.spokeW = std::max(out.r0 * std::numbers::pi / 48 * 0.7, 2.0);

    for (int s : {1, -1}) {
        for (int i = 0; i < bandCount; ++i) {
            const double u = double(i) / 47;
            const double theta = spin - std::numbers::pi / 2 + s * u * std::numbers::pi;
            const double cs = std::cos(theta), sn = std::sin(theta);
            double rStart = out.r0 + 3;
            double peakSum = 0;
            for (size_t j = 0; j < n; ++j) {
                const double seg = out.ring * std::min(share * bandAt(bands[j].levels, i), 1.0);
                peakSum += share * bandAt(bands[j].peaks, i);
                const double rEnd = rStart + seg;
                if (seg > 0.5 && rEnd < limit) {
                    LayerRgb c = lifted(layerColour(layers[j], palette.priming), u * 0.42);
                    if (layers[j].muted) c = muted(c, palette.backing);
                    out.spokes.push_back({out.cx + cs * rStart, out.cy + sn * rStart,
                                          out.cx + cs * rEnd, out.cy + sn * rEnd, c});
                    rStart = rEnd;
                }
            }
            const double r = out.r0 + 6 + out.ring * std::min(peakSum, 1.0);
            out.peakDots.push_back({out.cx + cs * r, out.cy + sn * r});
        }
    }
}

int scopeTrigger(std::span<const float> samples) {
    const int last = std::min<int>(int(samples.size()) - 1025, 1023);
    for (int i = 1; i <= last; ++i)
        if (samples[size_t(i - 1)] <= 0 && samples[size_t(i)] > 0) return i;
    return 0;
}

void scopeTrace(std::vector<TracePoint>& out, std::span<const float> samples, int start, double w,
                double h) {
    out.resize(1024);
    const double mid = h / 2;
    for (int k = 0; k < 1024; ++k) {
        const size_t at = size_t(start + k);
        const double v = at < samples.size() ? samples[at] : 0.0;
        out[size_t(k)] = {w * k / 1023, mid - h * 0.42 * v};
    }
}

}  // namespace ondrel
