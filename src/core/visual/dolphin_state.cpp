#include "core/visual/dolphin_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ondrel {

namespace {

constexpr double pi = std::numbers::pi;
constexpr std::array<double, 5> lanes{2.4, 3.4, 4.6, 2.9, 4.0};
constexpr double breachSeconds = 1.4;
constexpr double kickBreachCooldown = 1.5;
constexpr double ambientBreachEvery = 9;
// The most rows a canvas can ask for; keeps a absurd height from sizing the buffers.
constexpr double maxRows = 4096;

}  // namespace

DolphinState::DolphinState() {
    dolphins.reserve(8);
    corals.reserve(8);
    bubbles.reserve(2048);
}

void DolphinState::prepare(int outputs, int newCols, int newRows) {
    while (static_cast<int>(analysers.size()) < outputs) analysers.emplace_back(bandsPerOutput);
    while (static_cast<int>(lastBreach.size()) < outputs) lastBreach.push_back(distantPast);
    if (newCols == cols && newRows == rows) return;
    cols = newCols;
    rows = newRows;
    const size_t n = static_cast<size_t>(cols) * static_cast<size_t>(rows);
    depth.assign(n, 0.0f);
    shade.assign(n, 0.0f);
    id.assign(n, 0);
    pixels.assign(4 * n, 0);
    ++sizeGeneration;
}

double DolphinState::nextRandom() {
    // Knuth's MMIX linear congruential step, wrapping modulo 2^64; the top 53 bits make the draw.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
}

std::optional<double> DolphinState::frame(std::span<const WaveLayer> layers, bool running,
                                          const Samples& fill, double w, double h, double nowSec) {
    const int n = static_cast<int>(layers.size());
    if (!(w > 0) || !(h > 0) || n == 0) return std::nullopt;
    double dt = nowSec - lastFrame;
    lastFrame = nowSec;
    const double pitch = w / columns;
    const double rowsWanted = std::min(h / pitch, maxRows);
    if (!(rowsWanted >= minRows)) return std::nullopt;
    const int matrixRows = static_cast<int>(rowsWanted);
    dt = std::isnan(dt) ? 0.001 : std::clamp(dt, 0.001, 0.05);
    prepare(n, columns, matrixRows);

    double bass = 0;
    for (int i = 0; i < n; ++i) {
        const WaveLayer& layer = layers[size_t(i)];
        if (running && fill) {
            fill(samples, layer.delaySeconds);
            const float gain = layer.muted ? 0.0f : static_cast<float>(layer.volume);
            if (gain != 1.0f)
                for (float& s : samples) s *= gain;
        } else {
            std::fill(samples.begin(), samples.end(), 0.0f);
        }
        SpectrumAnalyser& analyser = analysers[size_t(i)];
        analyser.analyse(samples, dt);
        bass = std::max(bass, static_cast<double>(analyser.bass()));
        if (running && !layer.muted && analyser.kick() > 0.25f &&
            nowSec - lastBreach[size_t(i)] > kickBreachCooldown) {
            lastBreach[size_t(i)] = nowSec;
            breach(i);
        }
    }
    if (nowSec - lastAmbientBreach > ambientBreachEvery) {
        lastAmbientBreach = nowSec;
        breach(static_cast<int>(5 * nextRandom()));
    }
    step(dt, bass, n);

    clearCells();
    if (corals.empty()) seedCorals();
    drawCorals(nowSec, bass);
    for (size_t k = 0; k < dolphins.size(); ++k) {
        const Dolphin& d = dolphins[k];
        if (d.passer && d.wait > 0) continue;  // between crossings it is out of sight
        dolphin_shapes::dolphin(d.phase, mesh_);
        const Rotation turn(d.yaw, d.pitch, d.roll);
        for (V3& v : mesh_.vertices) v = d.p + turn.apply(v);
        for (V3& v : mesh_.normals) v = turn.apply(v);
        raster(mesh_, static_cast<std::uint8_t>(k + 1), 1);
    }
    halo();
    drawBubbles();
    dither();
    return pitch;
}

void DolphinState::breach(int preferring) {
    if (dolphins.empty()) return;
    const int count = static_cast<int>(dolphins.size());
    size_t i = static_cast<size_t>(((preferring % count) + count) % count);
    if (dolphins[i].jumpStart) {
        for (size_t j = 0; j < dolphins.size(); ++j)
            if (!dolphins[j].jumpStart) {
                i = j;
                break;
            }
    }
    if (!dolphins[i].jumpStart) dolphins[i].jumpStart = now;
}

DolphinState::Dolphin DolphinState::newDolphin(double lane) {
    Dolphin d;
    d.theta = 2 * pi * nextRandom();
    d.dir = nextRandom() < 0.5 ? 1 : -1;
    d.lane = lane;
    d.amp = 0.7 * halfWidth(lane);
    d.swing = 0.42 * lane;
    d.speed = 0.5 + 0.25 * nextRandom();
    d.bob = 2 * pi * nextRandom();
    d.phase = 2 * pi * nextRandom();
    d.p = {0, 0, 2};
    d.from = d.to = {0, 0, 3};
    return d;
}

void DolphinState::newCrossing(Dolphin& d) {
    const double side = nextRandom() < 0.5 ? 1 : -1;
    const double zB = 2.2 + 2.6 * nextRandom();
    const double zA = 2.2 + 2.6 * nextRandom();
    // Both ends 1.3 units outside the view's side edges.
    d.from = {-side * (halfWidth(zB) + 1.3), 0, zB};
    d.to = {side * (halfWidth(zA) + 1.3), 0, zA};
    d.bulge = (nextRandom() < 0.5 ? -0.5 : 0.7) * std::min(zA, zB) * 0.5;
    d.u = 0;
    d.speed = 0.5 + 0.3 * nextRandom();
    d.bob = 2 * pi * nextRandom();
}

void DolphinState::spawnBubble(const Dolphin& d) {
    Bubble b;
    const double u1 = nextRandom(), u2 = nextRandom();
    b.p = {d.p.x + 0.3 * (u1 - 0.5), d.p.y + 0.05, d.p.z + 0.2 * (u2 - 0.5)};
    b.phase = 2 * pi * nextRandom();
    b.r = 0.012 + 0.025 * nextRandom();
    bubbles.push_back(b);
}

void DolphinState::seedCorals() {
    corals.clear();
    for (int i = 0; i < 7; ++i) {
        Coral c;
        c.z = 2 + 3.5 * nextRandom();
        c.x = (2 * nextRandom() - 1) * 0.95 * halfWidth(c.z);
        c.kind = i % 4;
        c.phase = 2 * pi * nextRandom();
        c.size = 0.6 + 0.5 * nextRandom();
        corals.push_back(c);
    }
}

void DolphinState::step(double dt, double bass, int outputs) {
    now = lastFrame;

    // The cast: one more dolphin than outputs, at most five; the second and fourth cross.
    const size_t k = static_cast<size_t>(std::clamp(outputs, 0, 4));
    while (dolphins.size() <= k) {
        const bool passer = dolphins.size() % 2 == 1;
        Dolphin d = newDolphin(lanes[dolphins.size()]);
        if (passer) {
            d.passer = true;
            newCrossing(d);
            d.u = 0.6 * nextRandom();  // starts part-way across
        }
        dolphins.push_back(d);
    }
    if (dolphins.size() > k + 1) dolphins.pop_back();  // one a frame

    const double boost = 1 + 1.4 * bass;
    // The height: a slow drift, and while breaching a parabola that lifts the dolphin at its
    // top to about 0.22 z below the surface.
    auto height = [&](const Dolphin& d, double z, bool breaching) {
        double y = 0.12 * halfHeight(z) * std::sin(0.5 * now + d.bob);
        if (breaching) {
            const double j = (now - *d.jumpStart) / breachSeconds;
            if (j < 1) y -= 4 * j * (1 - j) * (halfHeight(z) - 0.22 * z);
        }
        return y;
    };
    for (size_t i = 0; i < dolphins.size(); ++i) {
        Dolphin& d = dolphins[i];
        bool breaching = false;
        if (d.jumpStart) {
            if (now - *d.jumpStart < breachSeconds)
                breaching = true;
            else
                d.jumpStart.reset();
        }
        const double factor = breaching ? 1.5 : 1;
        double x, z;
        if (d.passer && d.wait > 0) {
            d.wait -= dt;
            if (d.wait > 0) continue;
            newCrossing(d);
            const double z0 = d.from.z + d.bulge * std::sin(pi * d.u);
            d.p = {d.from.x + (d.to.x - d.from.x) * d.u, height(d, z0, breaching), z0};
            continue;
        }
        if (d.passer) {
            const V3 span = d.to - d.from;
            d.u += dt * boost * d.speed * factor / std::sqrt(dot(span, span));
            if (d.u >= 1) {
                d.wait = 1.5 + 3 * nextRandom();  // out of sight until the next crossing
                continue;
            }
            x = d.from.x + span.x * d.u;
            z = d.from.z + span.z * d.u + d.bulge * std::sin(pi * d.u);
        } else {
            d.theta += dt * d.dir * boost * d.speed * factor / d.amp;
            x = d.amp * std::sin(d.theta);
            z = d.lane + d.swing * std::cos(d.theta);
        }
        const V3 next{x, height(d, z, breaching), z};

        // Heading and pitch follow the velocity; the bank leans into turns.
        const V3 v = (next - d.p) * (1 / dt);
        const double hs = std::sqrt(v.x * v.x + v.z * v.z);
        if (hs > 0.0001) {
            const double yaw = std::atan2(-v.z, v.x);
            const double turn = std::atan2(std::sin(yaw - d.yaw), std::cos(yaw - d.yaw));
            const double targetRoll = std::clamp(-0.55 * turn / dt, -1.0, 1.0);
            d.roll += std::min(4 * dt, 1.0) * (targetRoll - d.roll);
            d.yaw = yaw;
            d.pitch += std::min(10 * dt, 1.0) * (std::atan2(v.y, hs) - d.pitch);
        }
        d.p = next;
        d.phase += dt * (3.5 + 3.5 * bass + (breaching ? 4 : 0));

        if (nextRandom() < dt * (2 * bass + 0.6))
            spawnBubble(d);
        else if (breaching && nextRandom() < 6 * dt)
            spawnBubble(d);
    }

    for (Bubble& b : bubbles) {
        b.p.y -= 0.16 * dt;
        b.p.x += 0.05 * dt * std::sin(3 * now + b.phase);
    }
    // Gone at the surface.
    std::erase_if(bubbles, [this](const Bubble& b) { return !(b.p.y > -halfHeight(b.p.z)); });
}

}  // namespace ondrel
