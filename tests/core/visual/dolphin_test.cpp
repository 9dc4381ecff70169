#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "allocation_counter.h"
#include "core/visual/dolphin_state.h"

namespace ondrel {
namespace {

constexpr double pi = std::numbers::pi;

void expectNear(V3 got, V3 want, double tolerance, const char* what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// A 60 Hz bass that sounds for the first 0.05 s of every 0.2 s of frame time, silent
// otherwise: a kick at every onset.
struct Bursts {
    double now = 0;
    void operator()(std::span<float> out, double) const {
        const bool on = std::fmod(now, 0.2) < 0.05;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = on ? float(0.8 * std::sin(2 * pi * 60 * double(i) / 48000)) : 0.0f;
    }
};

std::vector<WaveLayer> layers(int n) {
    return std::vector<WaveLayer>(size_t(n));
}

TEST(DolphinGeometry, RotationTurnsTheBodyAxes) {
    struct Case {
        double yaw, pitch, roll;
        V3 in, out;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, 0, {1, 2, 3}, {1, 2, 3}, "all angles 0 leave a point as it is"},
        {pi / 2, 0, 0, {1, 0, 0}, {0, 0, -1}, "yaw turns the snout about the vertical"},
        {0, pi / 2, 0, {1, 0, 0}, {0, 1, 0}, "pitch turns the snout about z"},
        {0, 0, pi / 2, {0, 1, 0}, {0, 0, 1}, "roll turns about the long axis"},
        {0.7,
         -0.3,
         0,
         {1, 0, 0},
         {std::cos(0.7) * std::cos(-0.3), std::sin(-0.3), -std::sin(0.7) * std::cos(-0.3)},
         "+x goes along travel"},
        {0.4, 0.2, 1.1, {0, 0, 0}, {0, 0, 0}, "the origin stays"},
    };
    for (const Case& k : cases)
        expectNear(Rotation(k.yaw, k.pitch, k.roll).apply(k.in), k.out, 1e-12, k.what);
    // A turn keeps lengths.
    const V3 v = Rotation(0.4, 0.2, 1.1).apply({1, 2, 3});
    EXPECT_NEAR(dot(v, v), 14, 1e-12);
}

TEST(DolphinGeometry, TubeAndFinIndices) {
    Mesh mesh;
    mesh.addFin({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ASSERT_EQ(mesh.vertices.size(), 6u);
    EXPECT_EQ(mesh.triangles[0], (std::array<int, 3>{0, 1, 2}));
    EXPECT_EQ(mesh.triangles[1], (std::array<int, 3>{3, 5, 4}));  // the back face
    expectNear(mesh.normals[0], {0, 0, 1}, 1e-12, "front normal");
    expectNear(mesh.normals[5], {0, 0, -1}, 1e-12, "back normal");

    const V3 centres[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const double radii[] = {0.5, 0.5, 0.5};
    mesh.addTube(centres, radii, 2, 4);
    ASSERT_EQ(mesh.vertices.size(), 6u + 12u);
    ASSERT_EQ(mesh.triangles.size(), 2u + 16u);
    struct Row {
        size_t index;
        std::array<int, 3> triangle;
    };
    for (const Row& row : {Row{2, {6, 7, 10}}, Row{3, {7, 11, 10}}, Row{8, {9, 6, 13}},
                           Row{9, {6, 10, 13}}, Row{16, {13, 10, 17}}, Row{17, {10, 14, 17}}})
        EXPECT_EQ(mesh.triangles[row.index], row.triangle) << row.index;
    // Along +x each ring is an ellipse twice as tall (along −y) as it is wide (along −z).
    expectNear(mesh.vertices[6], {0, -1, 0}, 1e-12, "top of the first ring");
    expectNear(mesh.vertices[7], {0, 0, -0.5}, 1e-12, "side of the first ring");
    expectNear(mesh.normals[6], {0, -1, 0}, 1e-12, "its normal");

    const size_t before = mesh.vertices.size();
    mesh.addTube(centres, radii, 1, 0);  // no vertices around: nothing
    EXPECT_EQ(mesh.vertices.size(), before);
}

TEST(DolphinGeometry, BodyRingsFollowTheTable) {
    struct Ring {
        int i;
        double w, radius;
    };
    for (const Ring& k : {Ring{0, 1, 0.004}, Ring{1, 0.9171, 0.0223}, Ring{6, 0.5483, 0.0976},
                          Ring{13, 0.1718, 0.1621}, Ring{16, 0.0681, 0.1698},
                          Ring{20, 0.0002, 0.1510}, Ring{24, 0, 0.0902}, Ring{26, 0, 0.004}}) {
        const double t = 2.0 * k.i / 26 - 1;
        EXPECT_NEAR(dolphin_shapes::bodyRadius(k.i), k.radius, 5e-5) << k.i;
        // At the phase where the sine is 1 the centre line is 0.13 w(t).
        EXPECT_NEAR(dolphin_shapes::centreLine(pi / 2 + 3.2 * t, t), 0.13 * k.w, 0.13 * 5e-5)
            << k.i;
    }
    Mesh mesh;
    dolphin_shapes::dolphin(0.3, mesh);
    EXPECT_EQ(mesh.vertices.size(), 27u * 12u + 7u * 6u);
    EXPECT_EQ(mesh.triangles.size(), 26u * 12u * 2u + 7u * 2u);
    const auto snout = std::max_element(mesh.vertices.begin(), mesh.vertices.end(),
                                        [](V3 a, V3 b) { return a.x < b.x; });
    EXPECT_NEAR(snout->x, 1, 0.01);
}

// A state with a small matrix, cleared, for the renderer's steps.
struct Matrix : ::testing::Test {
    DolphinState s;
    void SetUp() override {
        s.prepare(1, 256, 20);
        s.clearCells();
    }
    float shadeAt(int c, int r) const { return s.shade[size_t(r * s.cols + c)]; }
    std::uint8_t idAt(int c, int r) const { return s.id[size_t(r * s.cols + c)]; }
    // A scene point at depth z that lands on matrix position (px, py).
    V3 at(double px, double py, double z) const {
        return {(px - s.cols / 2.0) * z / 130, (py - s.rows / 2.0) * z / 130, z};
    }
    Mesh triangle(V3 a, V3 b, V3 c) const {
        Mesh m;
        m.vertices = {a, b, c};
        m.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};  // facing the viewer
        m.triangles = {{0, 1, 2}};
        return m;
    }
};

TEST_F(Matrix, TriangleCoversCentresWithinItsEdgeTolerance) {
    // The top edge runs at height e; the cell row whose centres lie at 4.5 is covered only
    // while the edge passes within a weight of 0.002 of them.
    struct Case {
        double edgeY;
        bool covered;
    };
    for (const Case& k : {Case{4.4, true}, Case{4.51, true}, Case{4.53, false}, Case{4.9, false}}) {
        s.clearCells();
        s.raster(triangle(at(10, k.edgeY, 1), at(20, k.edgeY, 1), at(10, 15, 1)), 7, 1);
        EXPECT_EQ(idAt(12, 4) == 7, k.covered) << k.edgeY;
        EXPECT_EQ(idAt(12, 5), 7) << k.edgeY;   // well inside
        EXPECT_EQ(idAt(12, 3), 0) << k.edgeY;   // well outside
        EXPECT_EQ(idAt(18, 12), 0) << k.edgeY;  // beyond the long edge
        EXPECT_GT(shadeAt(12, 5), 0.28f) << k.edgeY;
        EXPECT_FLOAT_EQ(s.depth[size_t(5 * s.cols + 12)], 1.0f);
    }
}

// Every cell of a triangle's box whose centre passes the edge test is drawn, and no other:
// slivers, edges through centres, corners far outside the matrix, against the test tried on
// every cell.
TEST_F(Matrix, DrawsExactlyTheCellsTheEdgeTestTakes) {
    std::uint64_t seed = 12345;
    const auto next = [&seed] {  // 0 … 1
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return double(seed >> 11) / double(1ull << 53);
    };
    const auto projected = [&](V3 v) {
        return std::array<double, 2>{v.x * DolphinState::focal / v.z + s.cols / 2.0,
                                     v.y * DolphinState::focal / v.z + s.rows / 2.0};
    };
    int covered = 0, slivers = 0;
    for (int k = 0; k < 3000; ++k) {
        // Mostly small triangles as the meshes make, some thin, some on cell centres, some
        // reaching far past the matrix.
        const int kind = k % 4;
        const double spread = kind == 3 ? 2000 : kind == 2 ? 0.3 : 6;
        const double cx = next() * 270 - 7, cy = next() * 26 - 3;
        V3 corner[3];
        for (V3& v : corner) {
            double x = cx + (next() - 0.5) * spread, y = cy + (next() - 0.5) * spread;
            if (kind == 1) x = std::round(x) + 0.5, y = std::round(y) + 0.5;
            v = at(x, y, 0.6 + 3 * next());
        }
        if (kind == 2) corner[2] = at(cx + 15 * (next() - 0.5), cy + 5 * (next() - 0.5), 1);
        s.clearCells();
        s.raster(triangle(corner[0], corner[1], corner[2]), 7, 1);
        const auto [xa, ya] = projected(corner[0]);
        const auto [xb, yb] = projected(corner[1]);
        const auto [xc, yc] = projected(corner[2]);
        const double area = (xb - xa) * (yc - ya) - (xc - xa) * (yb - ya);
        int wrong = 0;
        for (int r = 0; r < s.rows; ++r)
            for (int c = 0; c < s.cols; ++c) {
                const double px = c + 0.5, py = r + 0.5;
                const double wa = ((yc - py) * (xb - px) - (yb - py) * (xc - px)) / area;
                const double wb = ((ya - py) * (xc - px) - (yc - py) * (xa - px)) / area;
                const double wc = 1 - wa - wb;
                // Within the triangle's box, and within the tolerance of its edges.
                const bool boxed = c >= std::floor(std::min({xa, xb, xc})) &&
                                   c <= std::ceil(std::max({xa, xb, xc})) &&
                                   r >= std::floor(std::min({ya, yb, yc})) &&
                                   r <= std::ceil(std::max({ya, yb, yc}));
                const bool inside = boxed && std::abs(area) > 0.000001 && wa >= -0.002 &&
                                    wb >= -0.002 && wc >= -0.002;
                wrong += inside != (idAt(c, r) == 7);
                covered += inside;
                slivers += inside && kind == 2;
            }
        ASSERT_EQ(wrong, 0) << "triangle " << k << " kind " << kind;
    }
    EXPECT_GT(covered, 20000);  // the cases drew something
    EXPECT_GT(slivers, 50);
}

TEST_F(Matrix, NearAndDegenerateTrianglesDrawNothing) {
    struct Case {
        double nearestZ;
        bool flat;
        bool drawn;
    };
    for (const Case& k : {Case{0.5, false, false}, Case{0.4, false, false},
                          Case{0.5001, false, true}, Case{1, true, false}}) {
        s.clearCells();
        const V3 a = at(100, 2, 1), b = at(140, 2, 1);
        const V3 c = k.flat ? at(120, 2, 1) : at(120, 18, k.nearestZ);
        s.raster(triangle(a, b, c), 3, 1);
        const bool any = std::any_of(s.id.begin(), s.id.end(), [](auto v) { return v != 0; });
        EXPECT_EQ(any, k.drawn) << k.nearestZ << (k.flat ? " flat" : "");
    }
}

TEST_F(Matrix, NearerSurfaceWinsTheCell) {
    s.raster(triangle(at(0, 0, 3), at(40, 0, 3), at(0, 19, 3)), 200, 0.95);
    s.raster(triangle(at(0, 0, 2), at(40, 0, 2), at(0, 19, 2)), 1, 1);
    s.raster(triangle(at(0, 0, 4), at(40, 0, 4), at(0, 19, 4)), 9, 1);
    EXPECT_EQ(idAt(5, 5), 1);
    EXPECT_FLOAT_EQ(s.depth[size_t(5 * s.cols + 5)], 2.0f);
}

TEST_F(Matrix, HaloClearsEmptyAndCoralButNotAnotherDolphin) {
    std::fill(s.shade.begin(), s.shade.end(), 1.0f);
    auto setId = [&](int c, int r, std::uint8_t v) { s.id[size_t(r * s.cols + c)] = v; };
    setId(10, 10, 1);
    setId(11, 10, DolphinState::coralId);
    setId(10, 11, 2);    // another dolphin, beside it
    setId(12, 12, 200);  // a coral two cells off diagonally: no neighbour
    setId(1, 1, 1);      // too near the edge to cast an outline
    s.halo();
    struct Cell {
        int c, r;
        float shade;
    };
    for (const Cell& k : {Cell{11, 10, 0}, Cell{12, 10, 0}, Cell{8, 10, 0}, Cell{10, 8, 0},
                          Cell{11, 11, 0}, Cell{9, 9, 0}, Cell{10, 11, 1}, Cell{10, 10, 1},
                          Cell{13, 10, 1}, Cell{12, 12, 1}, Cell{2, 1, 1}})
        EXPECT_EQ(shadeAt(k.c, k.r), k.shade) << k.c << "," << k.r;
}

TEST_F(Matrix, DitherLightsOnlyAboveTheThreshold) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const float t = DolphinState::threshold(c, r);
            struct Case {
                float shade;
                bool lit;
            };
            for (const Case& k : {Case{t, false}, Case{std::nextafter(t, 2.0f), true},
                                  Case{0, false}, Case{1, true}}) {
                s.shade[size_t(r * s.cols + c)] = k.shade;
                EXPECT_EQ(s.lit(c, r), k.lit) << c << "," << r << " " << k.shade;
            }
        }
    EXPECT_FLOAT_EQ(DolphinState::threshold(0, 0), 0.5f / 16);
    EXPECT_FLOAT_EQ(DolphinState::threshold(1, 3), 7.5f / 16);
    EXPECT_FLOAT_EQ(DolphinState::threshold(5, 6), DolphinState::threshold(1, 2));
    s.shade[0] = 1;
    s.shade[1] = 0;
    s.dither();
    EXPECT_EQ(std::vector<std::uint8_t>(s.pixels.begin(), s.pixels.begin() + 8),
              (std::vector<std::uint8_t>{92, 230, 224, 255, 9, 24, 25, 255}));
}

TEST_F(Matrix, BubblesAreRingsOrSingleCells) {
    struct Case {
        double radiusCells;
        size_t cells;
        bool hollow;
    };
    for (const Case& k :
         {Case{0.65, 1, false}, Case{1.4, 6, true}, Case{2.1, 8, true}, Case{3.0, 12, true}}) {
        s.clearCells();
        s.bubbles = {{at(100, 10, 2), 0, k.radiusCells * 2 / 130}};
        s.drawBubbles();
        const size_t drawn =
            size_t(std::count_if(s.shade.begin(), s.shade.end(), [](float v) { return v > 0; }));
        EXPECT_EQ(drawn, k.cells) << k.radiusCells;
        EXPECT_EQ(shadeAt(100, 10) > 0, !k.hollow) << k.radiusCells;
        EXPECT_FLOAT_EQ(*std::max_element(s.shade.begin(), s.shade.end()), 0.85f);
    }
    // Behind a nearer surface a bubble does not show; a farther bubble dims.
    s.clearCells();
    s.depth.assign(s.depth.size(), 1.0f);
    s.bubbles = {{at(100, 10, 2), 0, 0.001}};
    s.drawBubbles();
    EXPECT_EQ(shadeAt(100, 10), 0.0f);
    s.clearCells();
    s.bubbles = {{at(100, 10, 4), 0, 0.001}};
    s.drawBubbles();
    EXPECT_FLOAT_EQ(shadeAt(100, 10), 0.85f * 0.8f);
}

TEST(DolphinScene, CastGrowsToOneMoreThanOutputsAndShrinksOnePerFrame) {
    DolphinState s;
    s.prepare(4, 256, 60);
    s.lastFrame = 1;
    s.step(0.016, 0, 1);
    ASSERT_EQ(s.dolphins.size(), 2u);
    EXPECT_FALSE(s.dolphins[0].passer);
    EXPECT_TRUE(s.dolphins[1].passer);
    EXPECT_LT(s.dolphins[1].u, 0.6 + 0.1);
    s.step(0.016, 0, 9);
    ASSERT_EQ(s.dolphins.size(), 5u);
    const std::vector<double> lanes{2.4, 3.4, 4.6, 2.9, 4.0};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.dolphins[i].lane, lanes[i]);
        EXPECT_EQ(s.dolphins[i].passer, i % 2 == 1);
    }
    for (size_t want : {4u, 3u, 2u, 2u}) {
        s.step(0.016, 0, 1);
        EXPECT_EQ(s.dolphins.size(), want);
    }
    EXPECT_EQ(s.dolphins.back().lane, 3.4);  // the newest went first
}

TEST(DolphinScene, BreachGoesToThePreferredOrTheFirstFreeDolphin) {
    DolphinState s;
    s.prepare(1, 256, 60);
    s.breach(0);  // none yet: nothing
    s.lastFrame = 1;
    s.step(0.016, 0, 4);
    s.now = 7;
    struct Case {
        int preferring;
        size_t lands;
    };
    for (const Case& k : {Case{6, 1}, Case{1, 0}, Case{-4, 2}, Case{2, 3}, Case{3, 4}}) {
        s.breach(k.preferring);
        EXPECT_EQ(s.dolphins[k.lands].jumpStart, 7.0) << k.preferring;
    }
    s.now = 8;
    s.breach(0);  // all in the air: nothing changes
    for (const auto& d : s.dolphins) EXPECT_EQ(d.jumpStart, 7.0);
    s.lastFrame = 8.5;
    s.step(0.016, 0, 4);
    for (const auto& d : s.dolphins) EXPECT_FALSE(d.jumpStart.has_value());  // 1.4 s on
}

TEST(DolphinScene, PasserWaitsOutOfSightThenReappearsOutsideTheView) {
    DolphinState s;
    s.prepare(1, 256, 60);
    s.lastFrame = 1;
    s.step(0.016, 0, 1);
    DolphinState::Dolphin& passer = s.dolphins[1];
    passer.u = 0.9999;
    const V3 where = passer.p;
    s.step(0.05, 0, 1);
    EXPECT_GE(passer.wait, 1.5);
    EXPECT_LE(passer.wait, 4.5);
    EXPECT_EQ(passer.p, where);
    // It is not drawn while it waits.
    s.clearCells();
    s.frame(layers(1), false, nullptr, 256, 60, s.lastFrame + 0.016);
    EXPECT_EQ(std::count(s.id.begin(), s.id.end(), std::uint8_t{2}), 0);
    int frames = 0;
    while (passer.wait > 0 && frames < 400) s.step(0.05, 0, 1), ++frames;
    EXPECT_GE(frames, 30);
    EXPECT_LE(frames, 91);
    EXPECT_EQ(passer.u, 0);
    EXPECT_EQ(passer.p.x, passer.from.x);
    EXPECT_GT(std::abs(passer.p.x), s.halfWidth(passer.p.z) + 1.29);
}

TEST(DolphinScene, FrameTimingBreachesAndShortCanvases) {
    // The first frame steps 0.05 s: the first dolphin's tail moved 0.05 × 3.5 in silence.
    DolphinState s, replay;
    replay.prepare(1, 256, 60);
    replay.nextRandom();  // the first frame's ambient breach draws before any dolphin exists
    const double startPhase = replay.newDolphin(2.4).phase;
    ASSERT_TRUE(s.frame(layers(1), false, nullptr, 256, 60, 100).has_value());
    EXPECT_NEAR(s.dolphins[0].phase, startPhase + 0.05 * 3.5, 1e-12);
    EXPECT_EQ(s.lastAmbientBreach, 100);

    // Fewer than 9 rows: nothing drawn, but the clock moves on.
    struct Case {
        double h;
        bool drawn;
    };
    for (const Case& k : {Case{8.99, false}, Case{9, true}, Case{0, false}}) {
        const double t = s.lastFrame + 1;
        EXPECT_EQ(s.frame(layers(1), false, nullptr, 256, k.h, t).has_value(), k.drawn) << k.h;
        EXPECT_EQ(s.lastFrame, k.h > 0 ? t : t - 1) << k.h;
    }
    EXPECT_FALSE(s.frame(layers(0), false, nullptr, 256, 60, s.lastFrame + 1));
}

TEST(DolphinScene, KickBreachesWaitOneAndAHalfSecondsAmbientOnesNine) {
    DolphinState s;
    Bursts bursts;  // a kick every 0.2 s
    const auto fill = [&](std::span<float> b, double d) { bursts(b, d); };
    std::vector<double> kicks, ambient;
    std::vector<WaveLayer> two = layers(2);
    two[1].muted = true;  // hears the same bursts but never breaches
    for (int f = 0; f < 60 * 20; ++f) {
        const double t = 50 + f / 60.0;
        bursts.now = t;
        s.frame(two, true, fill, 512, 150, t);
        if (kicks.empty() || s.lastBreach[0] != kicks.back()) kicks.push_back(s.lastBreach[0]);
        if (ambient.empty() || s.lastAmbientBreach != ambient.back())
            ambient.push_back(s.lastAmbientBreach);
    }
    EXPECT_EQ(s.lastBreach[1], DolphinState::distantPast);
    ASSERT_GE(kicks.size(), 10u);
    for (size_t i = 2; i < kicks.size(); ++i) {
        EXPECT_GT(kicks[i] - kicks[i - 1], 1.5);
        EXPECT_LT(kicks[i] - kicks[i - 1], 1.5 + 0.25);  // the next kick after the wait
    }
    ASSERT_EQ(ambient.size(), 3u);  // at 50, just after 59 and just after 68
    for (size_t i = 1; i < ambient.size(); ++i) {
        EXPECT_GT(ambient[i] - ambient[i - 1], 9);
        EXPECT_LT(ambient[i] - ambient[i - 1], 9 + 2.0 / 60);
    }
    // The kicks drive the bass: the dolphins swam faster than silence would take them.
    EXPECT_GT(s.analysers[0].bass(), 0.1f);
    EXPECT_LT(s.analysers[1].bass(), 0.01f);  // muted, heard at volume 0
}

TEST(DolphinScene, SteadyFramesAllocateNothing) {
    DolphinState s;
    Bursts bursts;
    const auto fill = [&](std::span<float> b, double d) { bursts(b, d); };
    const std::vector<WaveLayer> four = layers(4);
    double t = 10;
    auto frame = [&] {
        bursts.now = t += 1.0 / 60;
        s.frame(four, true, fill, 1000, 300, t);
    };
    for (int f = 0; f < 60 * 10; ++f) frame();
    const long before = testkit::allocationCount();
    for (int f = 0; f < 120; ++f) frame();
    EXPECT_EQ(testkit::allocationCount() - before, 0);
    EXPECT_EQ(s.dolphins.size(), 5u);
    EXPECT_FALSE(s.bubbles.empty());
}

}  // namespace
}  // namespace ondrel
