#pragma once
// The waveform stack's sheets drawn straight into 32-bit premultiplied ARGB pixels (0xAARRGGBB
// in a 32-bit word). Every shape a sheet is made of, its band, its glow and its lines, lies
// between an upper and a lower edge that are functions of x, so each pixel column holds one run
// of it, and the coverage of the pixels at the run's ends is the exact area under straight
// edges between the column boundaries, as the raster engine covers a polygon with corners there.
// The frame is drawn a column at a time, every sheet back to front in a small buffer of the
// column, and each pixel is written once. (A general polygon rasteriser walks a sheet's long
// outline again for every band of rows its cell pool holds: a sheet cost about a millisecond.)
// Main thread; allocates only when the target's size or the number of sheets grows.

#include <cstdint>
#include <span>
#include <vector>

#include "core/visual/stack_animator.h"
#include "core/visual/wave_layer.h"

namespace ondrel {

// A colour at an opacity (0 … 1), premultiplied.
std::uint32_t premultipliedArgb(const LayerRgb& colour, double opacity);

// The y of the stack's smooth path through `points` (quadratic curves through the midpoints,
// each point the control of its curve, straight at the ends) at x = X / scale for every
// X = 0 … out.size() − 1, times scale: the path in device pixels at the column boundaries.
// Points run left to right.
void sampleSmoothPath(std::span<const StackPoint> points, double scale, std::span<float> out);

// Lays `colour` over the columns from x0 to x1 (device pixels, whole height) at an opacity
// going linearly from opacity0 at x0 to opacity1 at x1, sampled at the columns' centres.
void fadeColumns(std::uint32_t* pixels, int width, int height, int stride, double x0, double x1,
                 const LayerRgb& colour, double opacity0, double opacity1);

struct GradientStop {
    double position = 0;  // 0 … 1 from the gradient's start to its end
    double opacity = 0;
};

// How one sheet is drawn; lengths in device pixels, opacities 0 … 1. A zero opacity leaves
// that part out.
struct SheetStyle {
    LayerRgb colour;
    // The band between the upper outline and its mirror: first the underlay, then the colour
    // in a vertical gradient from gradientTop to gradientBottom.
    LayerRgb underlay;
    double underlayOpacity = 0;
    double gradientTop = 0, gradientBottom = 0;
    GradientStop stops[3];
    // Lines along the upper outline (half their width, measured across the line) and along the
    // lower one (a hairline measured straight up and down unless `lowerAcross`).
    double glowHalf = 0, glowOpacity = 0;
    double lineHalf = 0, lineOpacity = 0;
    double lowerHalf = 0, lowerOpacity = 0;
    bool lowerAcross = true;
};

class SheetRaster {
  public:
    // Draws into `pixels` (rows of `stride` words) of width × height pixels, and forgets the
    // sheets of the last frame.
    void begin(std::uint32_t* pixels, int width, int height, int stride);
    // What lies beneath the sheets, opaque, as many pixels as the target (rows of `stride`
    // words), or none (nullptr): the target then holds the backdrop where nothing is drawn and
    // the sheets laid over it, where it was clear and the sheets alone. Set after a begin()
    // whenever it or its pixels change; it is kept from frame to frame.
    void setBackdrop(const std::uint32_t* pixels, int stride);
    // The next sheet, over the ones added before it, mirrored about `centreY`: the caller
    // fills the span with its upper outline at the column boundaries 0 … width.
    std::span<float> addSheet(double centreY, const SheetStyle& style);
    // Draws the sheets added since begin(): every pixel they cover, and clears what the last
    // draw() and markDrawn() left elsewhere.
    void draw();
    // Rows [top, bottom) were drawn by other means after draw(); the next draw() clears them.
    void markDrawn(int top, int bottom);
    // Rows [top, bottom) of column x were drawn by other means after draw().
    void markDrawn(int x, int top, int bottom);
    // The rows draw() and markDrawn() drew in: [drawnTop, drawnBottom), empty when equal.
    int drawnTop() const { return drawnTop_; }
    int drawnBottom() const { return drawnBottom_; }

  private:
    struct Sheet {
        double centre2 = 0;  // twice the centre line's y
        SheetStyle style;
        std::vector<float> curve;    // the upper outline, width + 1
        std::vector<float> stretch;  // √(1 + slope²) of the outline at each boundary
        std::vector<float> inside;   // per row, underlay and gradient as one paint (4 floats)
        std::vector<float> fill;     // per row, the gradient alone (4 floats)
        // Premultiplied paints as four floats 0 … 1 in the order of a pixel's bytes: b, g, r, a.
        float underlay[4] = {}, glow[4] = {}, line[4] = {}, lower[4] = {};
        bool band = false;
    };
    struct Run {
        int from = 0, to = 0;
    };

    std::uint32_t* pixels_ = nullptr;
    int width_ = 0, height_ = 0, stride_ = 0;
    const std::uint32_t* backdrop_ = nullptr;
    int backdropStride_ = 0;
    // Per row of the backdrop: its colour as four floats (b, g, r, 1) where the whole row is
    // that one colour, alpha −1 where it is not.
    std::vector<float> backdropRows_;
    std::vector<Sheet> sheets_;
    size_t count_ = 0;
    std::vector<Run> written_;  // per column, the rows the last draw() wrote
    bool unknown_ = true;       // the target's contents are not ours: clear all of it
    int markedTop_ = 0, markedBottom_ = 0;
    int drawnTop_ = 0, drawnBottom_ = 0;
    // Four columns, a row after another as four planes of four floats: b, g, r, a premultiplied.
    std::vector<float> column_;

    void prepare(Sheet& sheet) const;
    void clearRow(int r);
    void restTile();
    Run drawTile(int x);
};

}  // namespace ondrel
