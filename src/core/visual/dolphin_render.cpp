// The dolphin scene's renderer: corals, dolphins and bubbles into the per-cell depth,
// brightness and owner buffers, the dark outline around the dolphins, and the dither into dots.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/visual/dolphin_state.h"

namespace ondrel {

namespace {

constexpr double pi = std::numbers::pi;
constexpr float farthest = std::numeric_limits<float>::max();
// Weights down to this much below zero still count as inside: closes the seams between
// neighbouring triangles.
constexpr double edgeTolerance = -0.002;

struct Lighting {
    V3 light;  // towards the light: up, left and towards the viewer
    V3 half;   // between the light and the viewer, for the highlight
};

const Lighting& lighting() {
    static const Lighting l = [] {
        const V3 light = normalised({-0.35, -0.8, -0.45});
        return Lighting{light, normalised(light + V3{0, 0, -1})};
    }();
    return l;
}

// Brightness is dimmed with depth, never below three quarters.
double depthFade(double z) {
    const double f = 1.3 - 0.125 * z;
    return f < 1 ? std::max(f, 0.75) : 1;
}

// The 4 × 4 ordered-dither (Bayer) thresholds, row by row.
constexpr std::array<float, 16> bayer = [] {
    constexpr std::array<int, 16> order{0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    std::array<float, 16> t{};
    for (size_t i = 0; i < 16; ++i) t[i] = (static_cast<float>(order[i]) + 0.5f) / 16;
    return t;
}();

}  // namespace

float DolphinState::threshold(int c, int r) {
    return bayer[static_cast<size_t>((r % 4) * 4 + (c % 4))];
}

void DolphinState::clearCells() {
    std::fill(depth.begin(), depth.end(), farthest);
    std::fill(shade.begin(), shade.end(), 0.0f);
    std::fill(id.begin(), id.end(), 0);
}

void DolphinState::drawCorals(double t, double bass) {
    for (const Coral& coral : corals) {
        dolphin_shapes::coral(coral.kind, coral.phase, coral.size, t, bass, mesh_);
        const V3 foot{coral.x, halfHeight(coral.z), coral.z};  // on the floor at its depth
        for (V3& v : mesh_.vertices) v = v + foot;
        raster(mesh_, coralId, 0.95);
    }
}

void DolphinState::raster(const Mesh& mesh, std::uint8_t owner, double brightness) {
    const Lighting& lit = lighting();
    const size_t count = std::min(mesh.vertices.size(), mesh.normals.size());
    sx_.resize(count);
    sy_.resize(count);
    sz_.resize(count);
    light_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const V3 v = mesh.vertices[i];
        sz_[i] = v.z;
        if (!(v.z > nearLimit)) continue;
        sx_[i] = v.x * focal / v.z + cols / 2.0;
        sy_[i] = v.y * focal / v.z + rows / 2.0;
        const V3 n = mesh.normals[i];
        const double diffuse = std::max(0.0, dot(n, lit.light));
        const double highlight = std::pow(std::max(0.0, dot(n, lit.half)), 9);
        const double l = (0.28 + 0.72 * diffuse + 0.6 * highlight) * depthFade(v.z);
        light_[i] = brightness * std::min(l, 1.0);
    }

    for (const auto& tri : mesh.triangles) {
        const size_t a = size_t(tri[0]), b = size_t(tri[1]), c = size_t(tri[2]);
        if (a >= count || b >= count || c >= count) continue;
        if (!(sz_[a] > nearLimit && sz_[b] > nearLimit && sz_[c] > nearLimit)) continue;
        const double xa = sx_[a], ya = sy_[a], xb = sx_[b], yb = sy_[b], xc = sx_[c], yc = sy_[c];
        const double area = (xb - xa) * (yc - ya) - (xc - xa) * (yb - ya);
        if (!(std::abs(area) > 0.000001)) continue;
        // The box, clamped to the matrix in floating point before it becomes whole cells.
        const double left = std::max(std::floor(std::min({xa, xb, xc})), 0.0);
        const double right = std::min(std::ceil(std::max({xa, xb, xc})), cols - 1.0);
        const double top = std::max(std::floor(std::min({ya, yb, yc})), 0.0);
        const double bottom = std::min(std::ceil(std::max({ya, yb, yc})), rows - 1.0);
        if (!(left <= right && top <= bottom)) continue;
        // Each weight is linear in a cell's centre: w = a + b px + c py. Only the cells of a row
        // where none of the three can fall below the tolerance are tested, and the test itself
        // is exactly the one below: `slack` stands for far more than the rounding of either
        // form (a millionth of a cell and more), so no cell the test would take is left out.
        const double inverse = 1 / area;
        const double reach = (std::max({std::abs(xa), std::abs(xb), std::abs(xc)}) + cols + 1) *
                             (std::max({std::abs(ya), std::abs(yb), std::abs(yc)}) + rows + 1);
        const double slack = 1e-8 * reach * std::abs(inverse) + 1e-9;
        const double a0 = (yc * xb - yb * xc) * inverse, ay = (xc - xb) * inverse;
        const double b0 = (ya * xc - yc * xa) * inverse, by = (xa - xc) * inverse;
        const double ax = (yb - yc) * inverse, bx = (yc - ya) * inverse, cx = -(ax + bx);
        const double perA = ax != 0 ? 1 / ax : 0, perB = bx != 0 ? 1 / bx : 0,
                     perC = cx != 0 ? 1 / cx : 0;
        const double leastAB = edgeTolerance - slack, leastC = edgeTolerance - 3 * slack;
        for (int r = static_cast<int>(top); r <= static_cast<int>(bottom); ++r) {
            const double py = r + 0.5;
            const double aa = a0 + ay * py, ab = b0 + by * py;
            double from = left, to = right;
            // The cells whose weight a + b px may reach `least`.
            const auto keep = [&from, &to](double a, double b, double per, double least) {
                if (b > 0)
                    from = std::max(from, std::ceil((least - a) * per - 0.5));
                else if (b < 0)
                    to = std::min(to, std::floor((least - a) * per - 0.5));
                else if (a < least)
                    to = from - 1;
            };
            keep(aa, ax, perA, leastAB);
            keep(ab, bx, perB, leastAB);
            keep(1 - aa - ab, cx, perC, leastC);
            if (!(from <= to)) continue;
            for (int col = static_cast<int>(from); col <= static_cast<int>(to); ++col) {
                const double px = col + 0.5;
                double wa = ((yc - py) * (xb - px) - (yb - py) * (xc - px)) / area;
                double wb = ((ya - py) * (xc - px) - (yc - py) * (xa - px)) / area;
                double wc = 1 - wa - wb;
                if (wa < edgeTolerance || wb < edgeTolerance || wc < edgeTolerance) continue;
                wa = std::max(wa, 0.0);
                wb = std::max(wb, 0.0);
                wc = std::max(wc, 0.0);
                const float d = static_cast<float>(wa * sz_[a] + wb * sz_[b] + wc * sz_[c]);
                const size_t cell = static_cast<size_t>(r) * size_t(cols) + size_t(col);
                if (depth[cell] > d) {
                    depth[cell] = d;
                    shade[cell] =
                        static_cast<float>(wa * light_[a] + wb * light_[b] + wc * light_[c]);
                    id[cell] = owner;
                }
            }
        }
    }
}

void DolphinState::halo() {
    static constexpr std::array<std::array<int, 2>, 12> around{{{1, 0},
                                                                {-1, 0},
                                                                {2, 0},
                                                                {-2, 0},
                                                                {0, 1},
                                                                {0, -1},
                                                                {0, 2},
                                                                {0, -2},
                                                                {1, 1},
                                                                {1, -1},
                                                                {-1, 1},
                                                                {-1, -1}}};
    for (int r = 2; r < rows - 2; ++r)
        for (int c = 2; c < cols - 2; ++c) {
            const std::uint8_t owner = id[size_t(r) * size_t(cols) + size_t(c)];
            if (owner < 1 || owner > 199) continue;
            for (const auto& o : around) {
                const size_t n = size_t(r + o[1]) * size_t(cols) + size_t(c + o[0]);
                if (id[n] == 0 || id[n] == coralId) shade[n] = 0;
            }
        }
}

void DolphinState::drawBubbles() {
    auto put = [this](double x, double y, double z, float brightness) {
        const double c = std::round(x), r = std::round(y);
        if (!(c >= 0 && c < cols && r >= 0 && r < rows)) return;
        const size_t cell = static_cast<size_t>(r) * size_t(cols) + static_cast<size_t>(c);
        if (depth[cell] >= static_cast<float>(z)) {
            depth[cell] = static_cast<float>(z);
            shade[cell] = brightness;
        }
    };
    for (const Bubble& b : bubbles) {
        const double z = b.p.z;
        const double sx = b.p.x * focal / z + cols / 2.0;
        const double sy = b.p.y * focal / z + rows / 2.0;
        const double radius = std::max(b.r * focal / z, 0.6);
        const auto brightness = static_cast<float>(0.85 * depthFade(z));
        if (radius >= 1.3) {  // a hollow ring
            const int n = std::max(static_cast<int>(std::min(4 * radius, 1e6)), 6);
            for (int j = 0; j < n; ++j) {
                const double theta = 2 * pi * j / n;
                put(sx + radius * std::cos(theta), sy + radius * std::sin(theta), z, brightness);
            }
        } else {
            put(sx, sy, z, brightness);
        }
    }
}

bool DolphinState::lit(int c, int r) const {
    return shade[size_t(r) * size_t(cols) + size_t(c)] > threshold(c, r);
}

void DolphinState::dither() {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const DolphinColour colour = lit(c, r) ? litDot : unlitDot;
            std::uint8_t* px = &pixels[(size_t(r) * size_t(cols) + size_t(c)) * 4];
            px[0] = colour.r;
            px[1] = colour.g;
            px[2] = colour.b;
            px[3] = 255;
        }
}

const std::string& DolphinState::matrixText() {
    text_.clear();
    text_.reserve(size_t(rows) * (size_t(cols) + 1));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) text_.push_back(lit(c, r) ? '#' : '.');
        text_.push_back('\n');
    }
    return text_;
}

}  // namespace ondrel
