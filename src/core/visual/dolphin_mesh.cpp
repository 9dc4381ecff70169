#include "core/visual/dolphin_mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ondrel {

namespace {

constexpr double pi = std::numbers::pi;

// An ellipsoid of `rings` latitudes and `segments` longitudes, centred at height cy, turned
// about the vertical by yaw.
void addEllipsoid(Mesh& mesh, int rings, int segments, double ax, double ay, double az, double cy,
                  double yaw) {
    const Rotation turn(yaw, 0, 0);
    const int base = static_cast<int>(mesh.vertices.size());
    for (int i = 0; i < rings; ++i) {
        const double phi = pi * i / (rings - 1);
        const double sigma = std::max(std::sin(phi), 0.001);
        for (int j = 0; j < segments; ++j) {
            const double lambda = 2 * pi * j / segments;
            const V3 v{ax * sigma * std::cos(lambda), cy - ay * std::cos(phi),
                       az * sigma * std::sin(lambda)};
            const V3 n = normalised({v.x / (ax * ax), (v.y - cy) / (ay * ay), v.z / (az * az)});
            mesh.vertices.push_back(turn.apply(v));
            mesh.normals.push_back(turn.apply(n));
        }
    }
    for (int i = 0; i + 1 < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const int j2 = (j + 1) % segments;
            const int a = base + i * segments + j, b = base + (i + 1) * segments + j;
            const int a2 = base + i * segments + j2, b2 = base + (i + 1) * segments + j2;
            mesh.triangles.push_back({a, b, a2});
            mesh.triangles.push_back({a2, b, b2});
        }
}

}  // namespace

V3 normalised(V3 v) {
    const double length = std::sqrt(dot(v, v));
    return length > 0 ? v * (1 / length) : v;
}

Rotation::Rotation(double yaw, double pitch, double roll) {
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    matrix = {cy * cp,  -cy * sp * cr + sy * sr, cy * sp * sr + sy * cr, sp, cp * cr, -cp * sr,
              -sy * cp, sy * sp * cr + cy * sr,  -sy * sp * sr + cy * cr};
}

V3 Rotation::apply(V3 v) const {
    const auto& m = matrix;
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

void Mesh::clear() {
    vertices.clear();
    normals.clear();
    triangles.clear();
}

void Mesh::addTube(std::span<const V3> centres, std::span<const double> radii, double aspect,
                   int around) {
    const int m = static_cast<int>(std::min(centres.size(), radii.size()));
    if (m == 0 || around <= 0) return;
    const int base = static_cast<int>(vertices.size());
    const V3 down{0, -1, 0};  // the body's back points up the screen
    for (int i = 0; i < m; ++i) {
        const V3 prev = centres[size_t(std::max(i - 1, 0))];
        const V3 next = centres[size_t(std::min(i + 1, m - 1))];
        const V3 t = normalised(next - prev);
        const V3 u = normalised(down - t * dot(t, down));
        const V3 v = cross(t, u);
        const double r = radii[size_t(i)];
        for (int j = 0; j < around; ++j) {
            const double theta = 2 * pi * j / around;
            const double c = std::cos(theta), s = std::sin(theta);
            vertices.push_back(centres[size_t(i)] + u * (aspect * r * c) + v * (r * s));
            normals.push_back(normalised(u * (c / aspect) + v * s));
        }
    }
    for (int i = 0; i + 1 < m; ++i)
        for (int j = 0; j < around; ++j) {
            const int p = base + i * around + j;
            const int q = base + i * around + (j + 1) % around;
            triangles.push_back({p, q, p + around});
            triangles.push_back({q, q + around, p + around});
        }
}

void Mesh::addFin(V3 a, V3 b, V3 c) {
    const V3 n = normalised(cross(b - a, c - a));
    const V3 back = n * -1;
    const int base = static_cast<int>(vertices.size());
    for (V3 v : {a, b, c, a, b, c}) vertices.push_back(v);
    for (V3 v : {n, n, n, back, back, back}) normals.push_back(v);
    triangles.push_back({base, base + 1, base + 2});
    triangles.push_back({base + 3, base + 5, base + 4});
}

namespace dolphin_shapes {

double centreLine(double phase, double t) {
    const double w = std::pow(std::max(0.0, (0.55 - t) / 1.55), 1.7);
    return 0.13 * w * std::sin(phase - 3.2 * t);
}

double bodyRadius(int ring) {
    if (ring <= 0 || ring >= 26) return 0.004;
    const double t = 2.0 * ring / 26 - 1;
    double p;
    if (t > 0.2) {
        const double d = (t - 0.2) / 0.8;
        p = std::pow(std::max(0.0, 1 - d * d), 0.6);  // the blunt head
    } else {
        p = std::max(1 - std::pow((0.2 - t) / 1.22, 1.7), 0.06);  // the taper to the tail stock
    }
    return 0.17 * p;
}

void dolphin(double phase, Mesh& mesh) {
    mesh.clear();
    std::array<V3, 27> centres;
    std::array<double, 27> radii;
    for (int i = 0; i < 27; ++i) {
        const double t = 2.0 * i / 26 - 1;
        centres[size_t(i)] = {t, centreLine(phase, t), 0};
        radii[size_t(i)] = bodyRadius(i);
    }
    mesh.addTube(centres, radii, 1.15, 12);

    auto yc = [phase](double t) { return centreLine(phase, t); };
    const double y0 = yc(-1), y1 = yc(-1.05);
    const double s = (yc(-0.9) - yc(-1)) / 0.1;  // the tail's slope: the flukes flap with it
    for (double side : {-1.0, 1.0}) {
        mesh.addFin({-1, y0, 0}, {-1.3, y0 - 0.3 * s, 0.38 * side},
                    {-1.12, y0 - 0.12 * s, 0.12 * side});
        mesh.addFin({-1.28, y1, 0}, {-1.18, y1, 0.12 * side}, {-1.3, y0 - 0.3 * s, 0.38 * side});
    }
    mesh.addFin({0.3, yc(0.3) - 0.1755, 0}, {0.04, yc(0.1) - 0.3555, 0},
                {-0.06, yc(-0.06) - 0.1755, 0});
    for (double side : {-1.0, 1.0})
        mesh.addFin({0.48, yc(0.48) + 0.08919, 0.12973 * side},
                    {0.28, yc(0.28) + 0.09730, 0.12973 * side},
                    {0.14, yc(0.2) + 0.17027, 0.46217 * side});
}

void coral(int kind, double phase, double size, double t, double bass, Mesh& mesh) {
    mesh.clear();
    const double s = size;
    switch (kind) {
        case 0:  // a flat fan, from the floor to 0.4 s above it
            addEllipsoid(mesh, 9, 14, 0.24 * s, 0.2 * s, 0.03 * s, -0.2 * s, phase);
            break;
        case 2:  // a dome, 0.2 s above the floor to 0.02 s below it
            addEllipsoid(mesh, 7, 12, 0.2 * s, 0.11 * s, 0.15 * s, -0.09 * s, phase);
            break;
        case 1: {  // an antler: four branches curling out from one foot
            const std::array<double, 5> radii{0.03 * s, 0.03 * s, 0.025 * s, 0.018 * s, 0.002};
            std::array<V3, 5> centres;
            for (int k = 0; k < 4; ++k) {
                const double alpha = phase + k * pi / 2;
                for (int i = 0; i < 5; ++i) {
                    const double q = i * 0.25;
                    centres[size_t(i)] = {0.09 * std::cos(alpha) * q * q * s, -0.28 * q * s,
                                          0.09 * std::sin(alpha) * q * q * s};
                }
                mesh.addTube(centres, radii, 1, 6);
            }
            break;
        }
        case 3: {  // kelp: three strands waving with time, reaching further with the bass
            std::array<V3, 7> centres;
            std::array<double, 7> radii;
            const double reach = (0.12 * bass + 0.05) * s;
            for (int k = 0; k < 3; ++k) {
                const double sway1 = std::sin(1.3 * t + phase + k);
                const double sway2 = std::sin(0.9 * t + 2 * phase + k);
                for (int i = 0; i < 7; ++i) {
                    const double q = i / 6.0;
                    centres[size_t(i)] = {0.06 * s * (k - 1) + sway1 * reach * q * q, -0.36 * s * q,
                                          sway2 * reach * q};
                    radii[size_t(i)] = i < 6 ? 0.02 * s * (1 - i / 9.0) : 0.002;
                }
                mesh.addTube(centres, radii, 0.6, 6);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace dolphin_shapes

}  // namespace ondrel
