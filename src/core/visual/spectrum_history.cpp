#include "core/visual/spectrum_history.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ondrel {

using namespace colour_rules;

void advanceSpectrogram(SpectrumState& state, std::span<const WaveLayer> layers,
                        std::span<const BandView> bands, const DrawPalette& palette) {
    const int n = int(std::min(layers.size(), bands.size()));
    const int rows = state.historyRows();
    if (n == 0 || rows < n * 48 || state.pixels.size() < size_t(spectrogramStride) * 48) return;
    state.newest = (state.newest + 1) % spectrogramWidth;
    float* column = state.history.data() + size_t(state.newest) * size_t(rows);
    for (int j = 0; j < n; ++j)
        for (int b = 0; b < 48; ++b)
            column[j * 48 + b] =
                b < int(bands[size_t(j)].levels.size()) ? bands[size_t(j)].levels[size_t(b)] : 0;

    const double gain = n == 1 ? 1 : 0.6;
    const LayerRgb back = palette.backing;
    // Each layer's colour, worked out once a frame rather than once a pixel.
    constexpr int held = 32;
    std::array<LayerRgb, held> colours;
    for (int j = 0; j < std::min(n, held); ++j)
        colours[size_t(j)] = layerColour(layers[size_t(j)], palette.priming);
    for (int x = 0; x < spectrogramWidth; ++x) {
        const int c = (state.newest + 1 + x) % spectrogramWidth;
        const float* col = state.history.data() + size_t(c) * size_t(rows);
        for (int b = 0; b < 48; ++b) {
            double sum = 0, dr = 0, dg = 0, db = 0;
            for (int j = 0; j < n; ++j) {
                const double v = gain * col[j * 48 + b];
                const LayerRgb lc =
                    j < held ? colours[size_t(j)] : layerColour(layers[size_t(j)], palette.priming);
                sum += v;
                dr += v * (lc.r - back.r), dg += v * (lc.g - back.g), db += v * (lc.b - back.b);
            }
            const double white = std::clamp((sum - 0.85) / 0.6, 0.0, 1.0) * 255;
            auto byte = [white](double base, double d) {
                return std::uint8_t(std::clamp(base + d + white, 0.0, 255.0));
            };
            std::uint8_t* px = state.pixels.data() + size_t(((47 - b) * 160 + x) * 4);
            px[0] = byte(back.r, dr), px[1] = byte(back.g, dg), px[2] = byte(back.b, db);
            px[3] = 255;
        }
    }
}

void stepParticles(SpectrumState& state, std::span<const WaveLayer> layers,
                   std::span<const BandView> bands, double w, double h, double dt) {
    auto& ps = state.particles;
    if (ps.capacity() < maxParticles) ps.reserve(maxParticles);
    const size_t n = std::min(layers.size(), bands.size());
    for (size_t j = 0; j < n; ++j) {
        if (layers[j].muted) continue;
        const BandView& a = bands[j];
        const int count = int(dt * (3.0 * a.bass + 40.0 * a.kick) * 60);
        if (count <= 0) continue;
        const int tries = std::min(count, 50);
        const double kickSpeed = a.kick * 300.0;
        for (int t = 0; t < tries; ++t) {
            if (ps.size() >= maxParticles) continue;
            int band = 0;
            double level = 0;
            for (int k = 0; k < 3; ++k) {
                const int drawn = std::min(int(state.nextRandom() * 48), 47);
                const double l = drawn < int(a.levels.size()) ? a.levels[size_t(drawn)] : 0.0;
                if (l > level) band = drawn, level = l;
            }
            const double u4 = state.nextRandom(), u5 = state.nextRandom();
            const double u6 = state.nextRandom(), u7 = state.nextRandom();
            SpectrumState::Particle p;
            p.x = w * (u4 - 0.5) * 0.12 + w * (0.1 + 0.8 * band / 47.0);
            p.y = h + 2;
            p.vx = (u6 - 0.5) * 90;
            p.vy = -(0.7 + 0.6 * u5) * (kickSpeed + 260 * level + 90);
            p.life = 1;
            p.size = 1.5 + 3 * u7;
            p.layer = int(j);
            p.pitch = band / 47.0;
            ps.push_back(p);
        }
    }
    // Moved in place, in order; every particle takes its draw, kept or not.
    size_t kept = 0;
    for (size_t i = 0; i < ps.size(); ++i) {
        SpectrumState::Particle p = ps[i];
        p.vy += 260 * dt;
        p.y += p.vy * dt;
        p.life -= dt * (0.55 + 0.3 * state.nextRandom());
        if (!(p.life > 0 && p.y < h + 10 && p.layer < int(n))) continue;
        p.vx *= 1 - 0.6 * dt;
        p.x += p.vx * dt;
        ps[kept++] = p;
    }
    ps.resize(kept);
}

ParticleGlow particleGlow(std::span<const WaveLayer> layers, std::span<const BandView> bands,
                          const DrawPalette& palette) {
    const size_t n = std::min(layers.size(), bands.size());
    ParticleGlow g{palette.backing, 0};
    double sum = 0;
    for (size_t j = 0; j < n; ++j) {
        const double a = std::min(double(bands[j].bass) * 1.2, 1.0);
        const LayerRgb c = layerColour(layers[j], palette.priming);
        auto mix = [a](double v, double t) { return roundAway(v + a * (t - v)); };
        g.colour = {mix(g.colour.r, c.r), mix(g.colour.g, c.g), mix(g.colour.b, c.b)};
        sum += bands[j].bass;
    }
    g.bass = std::min(sum * (n == 1 ? 1 : 0.6), 1.0);
    return g;
}

}  // namespace ondrel
