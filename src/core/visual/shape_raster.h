#pragma once
// The scope's traces and the particles drawn straight into 32-bit premultiplied ARGB pixels
// (0xAARRGGBB in a 32-bit word), each over what the pixels hold. A trace is a function of x, so
// its stroke holds one run of rows in each pixel column: the coverage of each pixel is the exact
// area between the stroke's upper and lower edges there. A particle is a small disc whose
// coverage falls off over a pixel at its rim. QPainter's general rasteriser cost about half a
// millisecond for a trace of a thousand segments and a few microseconds a disc.
// Main thread; the scratch grows to the target's height once and is reused.

#include <cstdint>
#include <span>
#include <vector>

#include "core/visual/spectrum_drawings.h"
#include "core/visual/wave_layer.h"

namespace ondrel {

struct PixelTarget {
    std::uint32_t* pixels = nullptr;
    int width = 0, height = 0, stride = 0;  // stride in pixels
};

// Rows [top, bottom) of a target; empty when top >= bottom.
struct RowSpan {
    int top = 0, bottom = 0;
    void include(const RowSpan& other);
};

// strokeTrace()'s scratch, reused from frame to frame.
struct TraceScratch {
    std::vector<float> geometry;  // the segments' planes of floats (see SegmentPlanes)
    std::vector<int> rows;        // and of rows
    std::vector<float> cover;
    std::uint32_t shades[256];  // the paint at each coverage
    // Which build lays the columns: −1 the widest this processor runs, 0 four pixels at a time
    // (runs everywhere), 1 eight at a time, four by two, with AVX2. All lay the same bytes.
    int build = -1;
};

// Whether this processor runs `build` of strokeTrace()'s columns (see TraceScratch::build).
bool traceBuildRuns(int build);

// Strokes the polyline through `points` (x rising from point to point, in points; `scale`
// device pixels a point) with a pen `halfWidth` device pixels to each side, in `paint`
// (premultiplied): each segment's band and a join no taller than the pen past the points around
// it. Returns the rows touched.
RowSpan strokeTrace(const PixelTarget& target, std::span<const TracePoint> points, double scale,
                    double halfWidth, std::uint32_t paint, TraceScratch& scratch);

// Lines across the whole target `2 × halfWidth` device pixels wide, straight up and down at
// each of `columns` and straight across at each of `rows` (device pixels), laid in `paint`
// (premultiplied); where they cross, both lay it, as the raster engine strokes a path of them.
// fillGrid()'s scratch, reused from frame to frame: the paint of each pixel column and row.
struct GridScratch {
    std::vector<std::uint32_t> across, down;
};

void fillGrid(const PixelTarget& target, std::span<const double> columns,
              std::span<const double> rows, double halfWidth, std::uint32_t paint,
              GridScratch& scratch);

// A grid of lines laid once into its own clear pixels, kept while its lines stay the same, and
// laid under the ink a frame puts down first: a pixel p becomes p + G × (255 − alpha of p) / 255,
// which is the frame's ink over the grid, as if the grid had gone down first.
class GridUnderlay {
  public:
    struct Lines {
        std::span<const double> columns, rows;
        double halfWidth = 0;
        std::uint32_t paint = 0;
    };
    // The grid of a target of width × height: each set of lines laid as fillGrid() lays it,
    // in order. Redraws only when something changed.
    void prepare(int width, int height, std::span<const Lines> sets);
    // Lays the grid under what `target` (of the prepared size) holds.
    void layUnder(const PixelTarget& target) const;

  private:
    struct Run {
        int y, from, to;
    };
    std::vector<double> key_;
    std::vector<double> nextKey_;
    std::vector<std::uint32_t> pixels_;
    std::vector<Run> runs_;  // where the grid holds anything
    GridScratch scratch_;
    int width_ = 0, height_ = 0;
};

// Scratch for glowTrace(), kept between frames.
struct GlowScratch {
    std::vector<float> top, bottom, ink;
    std::vector<float> segments;  // the segments' planes (see GlowSegments)
    std::vector<int> columns;
    // Which build lays the columns, as TraceScratch::build: 1 two columns by four rows with
    // AVX2. All lay the same bytes.
    int build = -1;
};

// The ink of `trace` stroked `halfWidth` pixels to each side in `paint` (premultiplied), laid
// into `layer` for a blur: a point (x, y) lies at (x × scale − originX, y × scale − originY).
// In each pixel column the stroke's width times the length of trace there, spread over the run
// from the trace's highest point there to its lowest, widened by half the width. Blurred, it is
// the blurred stroke; the trace's points run left to right.
void glowTrace(const PixelTarget& layer, double originX, double originY, double scale,
               std::span<const TracePoint> trace, double halfWidth, std::uint32_t paint,
               GlowScratch& scratch);

// Lays `colour` over the rows from y0 to y1 (device pixels, whole width) at an opacity going
// linearly from opacity0 at y0 to opacity1 at y1, sampled at the rows' centres. Returns the
// rows touched.
RowSpan fadeRows(const PixelTarget& target, double y0, double y1, const LayerRgb& colour,
                 double opacity0, double opacity1);

// Fills the disc at (cx, cy) of radius r, device pixels, in `paint` (premultiplied), over the
// target. Returns the rows touched.
RowSpan fillDisc(const PixelTarget& target, double cx, double cy, double r, std::uint32_t paint);

}  // namespace ondrel
