#include "core/visual/sheet_raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "allocation_counter.h"
#include "core/visual/premultiplied_pixel.h"
#include "core/visual/shape_raster.h"

namespace ondrel {
namespace {

constexpr std::uint32_t white = 0xffffffffu;

// `points` points of the curve `y`, evenly from `from` to `to`.
std::vector<TracePoint> sampledTrace(double (*y)(double), int points, double from, double to) {
    std::vector<TracePoint> trace;
    for (int i = 0; i < points; ++i) {
        const double x = from + (to - from) * i / (points - 1);
        trace.push_back({x, y(x)});
    }
    return trace;
}

// Pixels of random premultiplied colours (each channel within its alpha), the same for one seed.
std::vector<std::uint32_t> randomPremultiplied(int w, int h, std::uint32_t seed) {
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<std::uint32_t> pixels(size_t(w * h));
    for (std::uint32_t& p : pixels) {
        const std::uint32_t a = next() >> 24;
        p = a << 24 | (next() >> 8) % (a + 1) << 16 | (next() >> 8) % (a + 1) << 8 |
            (next() >> 8) % (a + 1);
    }
    return pixels;
}

// A small transparent target with a raster drawing into it.
struct Canvas {
    int w, h;
    std::vector<std::uint32_t> pixels;
    SheetRaster raster;
    Canvas(int width, int height) : w(width), h(height), pixels(size_t(width * height), 0) {
        raster.begin(pixels.data(), w, h, w);
    }
    int alpha(int x, int y) const { return int(pixels[size_t(y * w + x)] >> 24); }
    double coveredArea() const {
        double sum = 0;
        for (std::uint32_t p : pixels) sum += (p >> 24) / 255.0;
        return sum;
    }
    // One sheet with the upper outline `curve` mirrored about `centre`, drawn alone.
    void draw(const std::vector<float>& curve, double centre, const SheetStyle& style) {
        raster.begin(pixels.data(), w, h, w);
        const std::span<float> out = raster.addSheet(centre, style);
        std::copy(curve.begin(), curve.begin() + std::ptrdiff_t(out.size()), out.begin());
        raster.draw();
    }
};

// Only the band, in opaque white.
SheetStyle bandOnly() {
    SheetStyle s;
    s.underlay = {255, 255, 255};
    s.underlayOpacity = 1;
    return s;
}

TEST(SheetRaster, PremultipliesAndRounds) {
    EXPECT_EQ(premultipliedArgb({255, 255, 255}, 1), 0xffffffffu);
    EXPECT_EQ(premultipliedArgb({255, 0, 128}, 0.5), 0x80800040u);
    EXPECT_EQ(premultipliedArgb({10, 20, 30}, 0), 0u);
    EXPECT_EQ(premultipliedArgb({255, 255, 255}, 7), 0xffffffffu);  // held to opaque
}

TEST(SheetRaster, SmoothPathRunsThroughTheMidpointCurves) {
    // Points 10 apart: each inner curve runs from midpoint to midpoint with its point as the
    // control, so halfway along it lies a quarter, a half and a quarter of the way.
    const std::vector<StackPoint> points = {{0, 0}, {10, 8}, {20, 0}, {30, 4}, {40, 4}};
    std::vector<float> y(41);
    sampleSmoothPath(points, 1, y);
    struct Case {
        int x;
        double want;
    };
    for (const Case& k : {Case{0, 0}, Case{20, 0.25 * 4 + 0.5 * 0 + 0.25 * 2},
                          Case{30, 0.25 * 2 + 0.5 * 4 + 0.25 * 4}, Case{35, 4}, Case{40, 4}})
        EXPECT_NEAR(y[size_t(k.x)], k.want, 1e-5) << "x " << k.x;
    // At twice the scale the same path is sampled every half point, twice as tall.
    std::vector<float> fine(81);
    sampleSmoothPath(points, 2, fine);
    for (int x = 0; x <= 40; ++x) EXPECT_NEAR(fine[size_t(2 * x)], 2 * y[size_t(x)], 1e-4);
    // Two points: a straight line; beyond the points the ends hold.
    const std::vector<StackPoint> two = {{2, 0}, {6, 8}};
    std::vector<float> line(9);
    sampleSmoothPath(two, 1, line);
    EXPECT_FLOAT_EQ(line[0], 0);
    EXPECT_FLOAT_EQ(line[4], 4);
    EXPECT_FLOAT_EQ(line[8], 8);
}

TEST(SheetRaster, EdgesCoverTheAreaUnderThem) {
    struct Case {
        const char* what;
        float top0, top1, centre;  // the upper outline runs from top0 at x = 0 to top1 at x = 1
        std::vector<int> alphas;   // of rows 0 … 9 in the column
    };
    const std::vector<Case> cases = {
        {"flat, inside rows", 1.25f, 1.25f, 2.375f, {0, 191, 255, 128, 0, 0, 0, 0, 0, 0}},
        {"on row boundaries", 1, 1, 2.5f, {0, 255, 255, 255, 0, 0, 0, 0, 0, 0}},
        {"a diagonal across one row", 1, 2, 3, {0, 128, 255, 255, 128, 0, 0, 0, 0, 0}},
        {"a steep edge over three rows", 0, 3, 4, {43, 128, 213, 255, 255, 213, 128, 43, 0, 0}},
        {"thinner than a row", 2.25f, 2.25f, 2.375f, {0, 0, 64, 0, 0, 0, 0, 0, 0, 0}},
        {"empty", 3, 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        Canvas c(1, 10);
        c.draw({k.top0, k.top1}, k.centre, bandOnly());
        for (int r = 0; r < 10; ++r)
            EXPECT_NEAR(c.alpha(0, r), k.alphas[size_t(r)], 1) << k.what << ", row " << r;
    }
}

TEST(SheetRaster, AWavyBandCoversItsAreaAndItsPaintsComposeInside) {
    std::vector<float> curve(201);
    double area = 0;
    for (size_t x = 0; x <= 200; ++x) curve[x] = float(30 - (8 + 6 * std::sin(double(x) / 9)));
    for (size_t x = 0; x < 200; ++x) area += (60 - curve[x]) - curve[x + 1];  // 2 × mean half
    SheetStyle style;
    style.underlay = {0, 0, 255};
    style.underlayOpacity = 0.5;
    Canvas c(200, 60);
    c.draw(curve, 30, style);
    EXPECT_NEAR(c.coveredArea() / 0.5, area, area * 0.005);

    // Red at half in a gradient that never changes, over the blue.
    style.colour = {255, 0, 0};
    style.stops[0] = {0, 0.5}, style.stops[1] = {0.45, 0.5}, style.stops[2] = {1, 0.5};
    Canvas both(200, 60);
    both.draw(curve, 30, style);
    const std::uint32_t mid = both.pixels[size_t(30 * 200 + 100)];
    EXPECT_NEAR(int(mid >> 24), 191, 1);
    EXPECT_NEAR(int(mid >> 16 & 0xff), 128, 1);
    EXPECT_NEAR(int(mid & 0xff), 64, 1);
    EXPECT_EQ(both.pixels[size_t(2 * 200 + 100)], 0u);  // nothing outside the band
}

TEST(SheetRaster, LinesAreAsTallAsTheirSlopeMakesThem) {
    struct Case {
        const char* what;
        double slope;
        bool upper;  // the line along the upper outline, else the hairline along the lower
        bool across;
        double half;
    };
    for (const Case& k :
         {Case{"flat", 0, true, true, 0.75}, Case{"45°", 1, true, true, 0.75},
          Case{"45°, hairline", 1, false, false, 0.5},
          Case{"45°, lower across", 1, false, true, 0.5}, Case{"steep", 3, true, true, 2.5}}) {
        Canvas c(40, 300);
        std::vector<float> curve(41);
        for (size_t x = 0; x <= 40; ++x) curve[x] = float(20.5 + k.slope * double(x));
        SheetStyle style;
        style.colour = {255, 255, 255};
        if (k.upper)
            style.lineHalf = k.half, style.lineOpacity = 1;
        else
            style.lowerHalf = k.half, style.lowerOpacity = 1, style.lowerAcross = k.across;
        c.draw(curve, 150, style);
        const double tall = 2 * k.half * (k.across ? std::sqrt(1 + k.slope * k.slope) : 1);
        // Each inner column holds the line's height of coverage.
        for (int x = 2; x < 38; ++x) {
            double column = 0;
            for (int r = 0; r < 300; ++r) column += c.alpha(x, r) / 255.0;
            EXPECT_NEAR(column, tall, 0.02) << k.what << ", column " << x;
        }
    }
}

// The columns are drawn several at a time: each must come out as it would alone, and nothing
// may land past the target's width in the rest of its rows.
TEST(SheetRaster, ColumnsDrawAsTheyWouldAlone) {
    constexpr int w = 7, h = 40, stride = 10;
    constexpr std::uint32_t sentinel = 0x5a5a5a5au;
    std::vector<float> curve(w + 1);
    for (size_t x = 0; x <= w; ++x) curve[x] = float(14 + 9 * std::sin(1.7 * double(x)));
    SheetStyle style;
    style.colour = {255, 200, 100};
    style.underlay = {20, 30, 40};
    style.underlayOpacity = 0.84;
    style.gradientTop = 8, style.gradientBottom = 32;
    style.stops[0] = {0, 0.26}, style.stops[1] = {0.45, 0.1}, style.stops[2] = {1, 0.03};
    style.glowHalf = 2.5, style.glowOpacity = 0.14, style.lineHalf = 0.75, style.lineOpacity = 0.92;
    style.lowerHalf = 0.5, style.lowerOpacity = 0.2;
    const auto drawn = [&](int from, int width, int rowLength) {
        std::vector<std::uint32_t> pixels(size_t(rowLength * h), sentinel);
        SheetRaster raster;
        raster.begin(pixels.data(), width, h, rowLength);
        const std::span<float> out = raster.addSheet(21, style);
        std::copy(curve.begin() + from, curve.begin() + from + width + 1, out.begin());
        raster.draw();
        return pixels;
    };
    const std::vector<std::uint32_t> all = drawn(0, w, stride);
    for (int r = 0; r < h; ++r)
        for (int x = w; x < stride; ++x)
            ASSERT_EQ(all[size_t(r * stride + x)], sentinel) << "row " << r << ", column " << x;
    // A line's slope at a target's first boundary is one-sided: from its second column on.
    for (const int from : {1, 2, 3, 5}) {
        const std::vector<std::uint32_t> part = drawn(from, w - from, w - from);
        for (int r = 0; r < h; ++r)
            for (int x = from + 1; x < w; ++x) {
                const std::uint32_t a = all[size_t(r * stride + x)];
                const std::uint32_t b = part[size_t(r * (w - from) + x - from)];
                for (int shift = 0; shift < 32; shift += 8)
                    ASSERT_NEAR(int(a >> shift & 0xff), int(b >> shift & 0xff), 1)
                        << "from " << from << ", row " << r << ", column " << x;
            }
    }
    EXPECT_NE(all[size_t(21 * stride + 6)], 0u);
}

TEST(SheetRaster, EachFrameClearsWhatTheLastLeft) {
    Canvas c(20, 30);
    c.pixels[0] = 0x12345678u;  // a new target's contents are unknown: the first frame clears it
    c.draw(std::vector<float>(21, 10), 12, bandOnly());
    EXPECT_EQ(c.pixels[0], 0u);
    EXPECT_EQ(c.alpha(5, 11), 255);
    EXPECT_EQ(c.raster.drawnTop(), 10);
    EXPECT_EQ(c.raster.drawnBottom(), 14);
    // Rows drawn by other means are cleared at the next frame, as is the sheet that moved.
    c.pixels[size_t(25 * 20 + 3)] = white;
    c.raster.markDrawn(25, 26);
    EXPECT_EQ(c.raster.drawnBottom(), 26);
    // And so are the rows of single columns.
    c.pixels[size_t(28 * 20 + 17)] = white;
    c.raster.markDrawn(17, 28, 29);
    EXPECT_EQ(c.raster.drawnBottom(), 29);
    c.draw(std::vector<float>(21, 2), 3, bandOnly());
    EXPECT_EQ(c.alpha(5, 11), 0);
    EXPECT_EQ(c.alpha(3, 25), 0);
    EXPECT_EQ(c.alpha(17, 28), 0);
    EXPECT_EQ(c.alpha(5, 3), 255);
    // No sheets at all: a clear target.
    c.raster.begin(c.pixels.data(), 20, 30, 20);
    c.raster.draw();
    EXPECT_EQ(std::accumulate(c.pixels.begin(), c.pixels.end(), std::uint64_t(0)), 0u);
    EXPECT_EQ(c.raster.drawnTop(), c.raster.drawnBottom());
}

TEST(SheetRaster, FadesCoverWholeColumns) {
    std::vector<std::uint32_t> pixels(20 * 30, 0);
    fadeColumns(pixels.data(), 20, 30, 20, 0, 10, {255, 255, 255}, 1, 0);
    // Sampled at column centres: 0.95 at the first column, 0.05 at the tenth.
    EXPECT_NEAR(int(pixels[0] >> 24), 242, 1);
    EXPECT_NEAR(int(pixels[29 * 20 + 9] >> 24), 13, 1);
    EXPECT_EQ(pixels[15 * 20 + 10], 0u);
    // Half a column at the end takes half of it.
    std::fill(pixels.begin(), pixels.end(), 0);
    fadeColumns(pixels.data(), 20, 30, 20, 15, 17.5, {255, 255, 255}, 1, 1);
    EXPECT_EQ(int(pixels[16] >> 24), 255);
    EXPECT_NEAR(int(pixels[17] >> 24), 128, 1);
    EXPECT_EQ(pixels[18], 0u);
}

TEST(SheetRaster, BadOutlinesDrawNothingAndSteadyFramesAllocateNothing) {
    Canvas c(4, 10);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    SheetStyle style = bandOnly();
    style.colour = {255, 255, 255};
    style.glowHalf = 2.5, style.glowOpacity = 1, style.lineHalf = 1, style.lineOpacity = 1;
    style.lowerHalf = 0.5, style.lowerOpacity = 1;
    c.draw({nan, -inf, 1e30f, -1e30f, 2}, 5, style);
    EXPECT_EQ(c.coveredArea(), 0);
    c.draw({2, 2, 2, 2, 2}, nan, style);
    EXPECT_EQ(c.coveredArea(), 0);
    // No target, or none of it: nothing happens.
    SheetRaster idle;
    idle.begin(nullptr, 10, 10, 10);
    idle.addSheet(5, style);
    idle.draw();
    EXPECT_EQ(idle.drawnTop(), idle.drawnBottom());

    Canvas e(300, 100);
    std::vector<StackPoint> points(61);
    for (size_t i = 0; i < points.size(); ++i) points[i] = {5.0 * double(i), 40 + std::sin(i)};
    style.stops[0] = {0, 0.3}, style.stops[1] = {0.45, 0.1}, style.stops[2] = {1, 0.03};
    style.gradientTop = 30, style.gradientBottom = 70;
    const auto frame = [&] {
        e.raster.begin(e.pixels.data(), 300, 100, 300);
        for (int sheet = 0; sheet < 3; ++sheet)
            sampleSmoothPath(points, 1, e.raster.addSheet(50 + sheet, style));
        e.raster.draw();
    };
    frame();  // sizes the buffers once
    const long before = testkit::allocationCount();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(testkit::allocationCount(), before);
    EXPECT_GT(e.coveredArea(), 300);
}

TEST(SheetRaster, GradientsFollowTheStopsAndPadBeyond) {
    Canvas c(1, 100);
    SheetStyle style;
    style.colour = {255, 255, 255};
    style.gradientTop = 20, style.gradientBottom = 80;
    style.stops[0] = {0, 1}, style.stops[1] = {0.5, 0.2}, style.stops[2] = {1, 0};
    c.draw({-10, -10}, 50, style);  // a band over the whole column
    struct Case {
        int row;
        int alpha;
    };
    // Row centres: row 49 sits at 49.5, just short of halfway.
    for (const Case& k : {Case{0, 255}, Case{19, 255}, Case{49, 54}, Case{79, 1}, Case{99, 0}})
        EXPECT_NEAR(c.alpha(0, k.row), k.alpha, 1) << "row " << k.row;
}

// A colour laid over a run four pixels at a time rounds exactly as one pixel at a time.
TEST(PremultipliedPixels, RunsMatchSinglePixels) {
    std::uint32_t state = 12345;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    const auto premultiplied = [&] {
        const std::uint32_t a = next() >> 24;
        return a << 24 | (next() >> 8) % (a + 1) << 16 | (next() >> 8) % (a + 1) << 8 |
               (next() >> 8) % (a + 1);
    };
    for (int trial = 0; trial < 2000; ++trial) {
        const std::uint32_t src = premultiplied();
        std::uint32_t run[7], one[7];
        for (int i = 0; i < 7; ++i) run[i] = one[i] = premultiplied();
        overRun(run, 7, src);
        for (int i = 0; i < 7; ++i) ASSERT_EQ(run[i], over(src, one[i])) << trial << " " << i;
    }
}

// Ink laid into clear pixels with the grid then laid under it comes out as the ink laid over
// the grid, pixel for pixel; a grid whose lines move is drawn again.
TEST(ShapeRaster, AGridLaidUnderInkIsTheInkOverTheGrid) {
    constexpr int w = 90, h = 40;
    const std::uint32_t inks[] = {0u, 0xff102030u, 0x80402010u, 0x20101010u, 0x01010000u};
    GridUnderlay grid;  // kept, as a frame keeps it
    for (const double shift : {0.0, 3.5}) {
        const double columns[] = {10 + shift, 45.5 + shift}, rows[] = {20.25}, centre[] = {31};
        const GridUnderlay::Lines sets[] = {{columns, rows, 0.5, 0x10202020u},
                                            {{}, centre, 1, 0x40808080u}};
        std::vector<std::uint32_t> ink(w * h), expected(w * h, 0u);
        for (size_t i = 0; i < ink.size(); ++i) ink[i] = inks[(i * 7 + i / w) % 5];
        GridScratch scratch;
        const PixelTarget below{expected.data(), w, h, w};
        for (const auto& l : sets)
            fillGrid(below, l.columns, l.rows, l.halfWidth, l.paint, scratch);
        for (size_t i = 0; i < ink.size(); ++i) expected[i] = over(ink[i], expected[i]);
        grid.prepare(w, h, sets);
        grid.layUnder({ink.data(), w, h, w});
        EXPECT_EQ(ink, expected) << shift;
    }
}

// Every build of the trace's columns lays the same bytes, over pixels that already hold
// something, for traces flat and steep, at the edges, at two scales, and one after another
// through one scratch as a frame draws them.
TEST(ShapeRaster, EveryBuildOfATraceLaysTheSameBytes) {
    if (!traceBuildRuns(1)) GTEST_SKIP() << "this processor runs only the four-column build";
    constexpr int w = 203, h = 97;
    struct Case {
        const char* name;
        double (*y)(double);
        int points;
        double scale, halfWidth, from, to;  // the trace's ends, in points
    };
    static const double jumps[] = {10, 90, 10, 12, 95, -4, 40, 41, 40};
    const Case cases[] = {
        {"flat", [](double) { return 40.3; }, 300, 1, 0.7, 0, w},
        {"steep", [](double x) { return 48 + 40 * std::sin(x / 1.7); }, 1024, 1, 0.7, 0, w},
        {"tone and bass",
         [](double x) { return 48 + 20 * std::sin(x / 4.9) + 25 * std::sin(x / 80); }, 1024, 1, 0.7,
         0, w},
        {"jumps", [](double x) { return jumps[int(x) % 9]; }, 203, 1, 0.7, 0, w},
        {"short, off the pixels", [](double x) { return 50 + 30 * std::sin(x / 3.1); }, 150, 1, 0.7,
         7.3, 189.6},
        {"twice the scale", [](double x) { return 25 + 20 * std::sin(x / 2.3); }, 400, 2, 1.4, 0,
         w / 2.0},
        {"wide pen past the edges", [](double x) { return 48 + 60 * std::sin(x / 9.0); }, 500, 1,
         3.2, -5, w + 5.0},
        {"a point not a number",
         [](double x) {
             return x > 100 && x < 102 ? std::numeric_limits<double>::quiet_NaN() : 30.0;
         },
         203, 1, 0.7, 0, w},
    };
    const std::vector<std::uint32_t> background = randomPremultiplied(w, h, 99);
    std::vector<std::uint32_t> laid[2] = {background, background};
    TraceScratch scratch[2];
    std::uint32_t paint = 0xe0a06040u;
    for (const Case& k : cases) {
        const std::vector<TracePoint> trace = sampledTrace(k.y, k.points, k.from, k.to);
        for (int build = 0; build < 2; ++build) {
            scratch[build].build = build;
            strokeTrace({laid[build].data(), w, h, w}, trace, k.scale, k.halfWidth, paint,
                        scratch[build]);
        }
        ASSERT_EQ(laid[0], laid[1]) << k.name;
        paint = byteMul(paint, 200) | 0x40000000u;  // each trace its own paint, some faint
    }
    EXPECT_NE(laid[0], background);
}

// Every build of the glow's columns lays the same bytes over a layer that already holds
// something: runs of one row and of many, odd and even, a run cut by the layer's edges, segments
// cut by its sides, a segment across several columns, columns left over past the last four,
// several traces in turn.
TEST(ShapeRaster, EveryBuildOfAGlowLaysTheSameBytes) {
    if (!traceBuildRuns(1)) GTEST_SKIP() << "this processor runs only the four-column build";
    constexpr int w = 47, h = 31;  // three columns past the last four
    struct Case {
        const char* name;
        double (*y)(double);
        int points;
        double scale, halfWidth, from, to;  // the trace's ends, in points
    };
    const Case cases[] = {
        {"flat", [](double) { return 15.2; }, 200, 1, 0.6, 0, w},
        {"steep", [](double x) { return 15 + 13 * std::sin(x / 1.3); }, 400, 1, 0.6, 0, w},
        {"past the edges", [](double x) { return 15 + 30 * std::sin(x / 4.0); }, 300, 1, 1.1, -3,
         w + 3.0},
        // A pen this thin never fills a column, so the share of a segment cut by an edge shows.
        {"thin, past the edges", [](double x) { return 15 + 12 * std::sin(x / 2.0); }, 300, 1, 0.2,
         -3.1, w + 2.9},
        {"across columns", [](double x) { return x < 20 ? 4.0 : 27.5; }, 5, 1, 0.4, 0, w},
        {"reduced", [](double x) { return 60 + 40 * std::sin(x / 9.0); }, 1024, 0.3, 0.6, 0,
         w / 0.3},
    };
    const std::vector<std::uint32_t> background = randomPremultiplied(w, h, 31);
    std::vector<std::uint32_t> laid[2] = {background, background};
    GlowScratch scratch[2];
    std::uint32_t paint = 0xc0a06040u;
    for (const Case& k : cases) {
        const std::vector<TracePoint> trace = sampledTrace(k.y, k.points, k.from, k.to);
        for (int build = 0; build < 2; ++build) {
            scratch[build].build = build;
            glowTrace({laid[build].data(), w, h, w}, 0, 0, k.scale, trace, k.halfWidth, paint,
                      scratch[build]);
        }
        ASSERT_EQ(laid[0], laid[1]) << k.name;
        paint = byteMul(paint, 180) | 0x30000000u;
    }
    EXPECT_NE(laid[0], background);
}

// The glow's ink is the same in every column of its layer: a short trace on whole eighths of a
// pixel, laid over what a layer holds and moved along it a column at a time, gives the same
// bytes wherever it lies, whichever columns are laid together.
TEST(ShapeRaster, TheGlowLaysTheSameInkInAnyColumn) {
    constexpr int w = 11, h = 24, across = 3;  // the trace spans three columns
    std::vector<TracePoint> trace;
    for (int i = 0; i <= 8 * across; ++i) {
        // A flat column, a gentle one and a jumping one; every coordinate on an eighth.
        const double y = i <= 8 ? 12.5 : i <= 16 ? 12.5 + (i - 8) / 8.0 : 6 + (i * i % 37) / 4.0;
        trace.push_back({i / 8.0, y});
    }
    // What the layer holds at (x, y) before, moved along with the trace.
    const auto held = [](int x, int y) {
        const int i = (x + 9) * 5 + y * 11;
        return i % 3 == 0 ? 0u : 0x30101020u + std::uint32_t(i % 7);
    };
    GlowScratch scratch;
    std::vector<std::uint32_t> first;
    for (int shift = 0; shift + across <= w; ++shift) {
        std::vector<std::uint32_t> layer(size_t(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) layer[size_t(y * w + x)] = held(x - shift, y);
        glowTrace({layer.data(), w, h, w}, -shift, 0, 1, trace, 0.75, 0xffe0a060u, scratch);
        std::vector<std::uint32_t> moved;  // the trace's columns
        for (int y = 0; y < h; ++y)
            for (int x = shift; x < shift + across; ++x) moved.push_back(layer[size_t(y * w + x)]);
        if (shift == 0) first = moved;
        ASSERT_EQ(moved, first) << shift;
    }
    int inked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < across; ++x) inked += first[size_t(y * across + x)] != held(x, y);
    EXPECT_GT(inked, 10);
}

// The scope's traces and the particles' shapes allocate nothing once their scratch is sized,
// and a target of no pixels takes nothing.
TEST(ShapeRaster, SteadyFramesAllocateNothingAndEmptyTargetsTakeNothing) {
    std::vector<std::uint32_t> pixels(200 * 80, 0);
    const PixelTarget target{pixels.data(), 200, 80, 200};
    std::vector<TracePoint> trace(300);
    for (size_t i = 0; i < trace.size(); ++i)
        trace[i] = {200.0 * double(i) / 299, 40 + 30 * std::sin(double(i) / 5)};
    TraceScratch scratch;
    GridScratch grid;
    GlowScratch glow;
    std::vector<std::uint32_t> layerPixels(60 * 24, 0);
    const PixelTarget layer{layerPixels.data(), 60, 24, 60};
    const double columns[] = {50, 100}, rows[] = {40};
    GridUnderlay underlay;
    const GridUnderlay::Lines sets[] = {{columns, rows, 0.5, 0x20ffffffu}};
    const auto frame = [&] {
        underlay.prepare(200, 80, sets);
        underlay.layUnder(target);
        fillGrid(target, columns, rows, 0.5, 0x20ffffffu, grid);
        strokeTrace(target, trace, 1, 0.7, 0xe0e08040u, scratch);
        glowTrace(layer, 0, 0, 0.3, trace, 0.6, 0x80804020u, glow);
        fillDisc(target, 30.3, 20.7, 3.4, 0xc0c04020u);
        fadeRows(target, 60, 80, {200, 100, 50}, 0, 0.5);
    };
    frame();
    const long before = testkit::allocationCount();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(testkit::allocationCount(), before);
    EXPECT_NE(pixels[size_t(20 * 200 + 30)], 0u);

    const PixelTarget none{nullptr, 0, 0, 0};
    EXPECT_GE(strokeTrace(none, trace, 1, 0.7, 0xffffffffu, scratch).top,
              strokeTrace(none, trace, 1, 0.7, 0xffffffffu, scratch).bottom);
    EXPECT_GE(fillDisc(none, 1, 1, 3, 0xffffffffu).top,
              fillDisc(none, 1, 1, 3, 0xffffffffu).bottom);
    EXPECT_GE(fadeRows(none, 0, 10, {1, 2, 3}, 0, 1).top,
              fadeRows(none, 0, 10, {1, 2, 3}, 0, 1).bottom);
}

}  // namespace
}  // namespace ondrel
