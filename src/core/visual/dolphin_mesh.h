#pragma once
// The dolphin scene's geometry: points in scene space (x right, y down, z away from the
// viewer), the turn of a body by yaw, pitch and roll, and triangle meshes grown from tubes and
// two-sided fins, with the dolphin's and the corals' shapes. Meshes keep their vectors when
// cleared, so one mesh rebuilt every frame allocates only until it has reached its size.
// Values; main thread.

#include <array>
#include <span>
#include <vector>

namespace ondrel {

struct V3 {
    double x = 0, y = 0, z = 0;
    bool operator==(const V3&) const = default;
};

inline V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
inline double dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Unit length, or the vector itself when it is zero.
V3 normalised(V3 v);

// Ry(yaw) · Rz(pitch) · Rx(roll): a turn about the body's long axis (x) by roll, then about z
// by pitch, then about the vertical (y) by yaw. The body's +x goes to the direction of travel.
struct Rotation {
    std::array<double, 9> matrix{};  // row by row

    Rotation(double yaw, double pitch, double roll);
    V3 apply(V3 v) const;
};

struct Mesh {
    std::vector<V3> vertices;
    std::vector<V3> normals;  // one unit normal per vertex
    std::vector<std::array<int, 3>> triangles;

    // Empties the lists, keeping their storage.
    void clear();
    // A tube along the centres (at least one) with one radius each; every ring an ellipse
    // aspect × r tall and r wide with `around` vertices (0 adds none). The ends stay open.
    void addTube(std::span<const V3> centres, std::span<const double> radii, double aspect,
                 int around);
    // A triangle seen from both sides.
    void addFin(V3 a, V3 b, V3 c);
};

namespace dolphin_shapes {

// The centre line's bend at body position t (tail −1, snout 1) for a tail-beat phase.
double centreLine(double phase, double t);
// The body's radius at ring i of 27.
double bodyRadius(int ring);
// The dolphin in body space (snout towards +x, back towards −y), into `mesh` (cleared first).
void dolphin(double phase, Mesh& mesh);

// One coral standing at the origin (its foot at y = 0), into `mesh` (cleared first): kind 0 a
// flat fan, 1 an antler, 2 a dome, 3 kelp. Kelp sways with `t` (seconds) and reaches further
// with `bass`.
void coral(int kind, double phase, double size, double t, double bass, Mesh& mesh);

}  // namespace dolphin_shapes

}  // namespace ondrel
