#pragma once
// The shapes of the spectrum canvas's bars, radial and scope drawings for one frame, laid out
// from the analysers' bands without any drawing library; the canvas paints them. Each layout
// reuses its vectors, so a steady frame allocates nothing. Main thread.

#include <span>
#include <vector>

#include "core/visual/wave_layer.h"

namespace ondrel {

// One output's analyser as the drawings read it.
struct BandView {
    std::span<const float> levels;
    std::span<const float> peaks;
    float bass = 0;
    float kick = 0;
};

struct DrawPalette {
    LayerRgb backing, ink, priming;
};

struct BarRect {
    double x = 0, y = 0, w = 0, h = 0, corner = 0;
    LayerRgb colour;
};

struct BarsFrame {
    double base = 0, maxBar = 0, barW = 0, corner = 0;
    std::vector<BarRect> segments;     // gradient: colour 0.95 at the top → 0.5 at the bottom
    std::vector<BarRect> floorMarks;   // ink 0.16
    std::vector<BarRect> reflections;  // gradient: colour 0.18 → 0
    std::vector<BarRect> caps;         // ink 0.85
    bool drawn = false;                // false when the well is too narrow for the bars
};

// 48 bars between 20-point margins with 3-point gaps; a well narrower than that draws nothing.
void layoutBars(BarsFrame& out, std::span<const WaveLayer> layers, std::span<const BandView> bands,
                const DrawPalette& palette, double w, double h);

struct Spoke {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    LayerRgb colour;  // gradient 0.95 at the start → 0.45 at the end
};
struct Dot {
    double x = 0, y = 0;
};

struct RadialFrame {
    double cx = 0, cy = 0, r0 = 0, ring = 0, bass = 0, spokeW = 0;
    LayerRgb glow;
    double haloBlur = 0, haloOpacity = 0, haloWidth = 0, innerOpacity = 0;
    std::vector<Spoke> spokes;
    std::vector<Dot> peakDots;  // diameter 3, ink 0.85
};

// `now`: monotonic seconds; the figure turns once every 90 s.
void layoutRadial(RadialFrame& out, std::span<const WaveLayer> layers,
                  std::span<const BandView> bands, const DrawPalette& palette, double w, double h,
                  double now);

// The first rising zero crossing in samples 1 … 1023 of a 2,048-sample block, or 0.
int scopeTrigger(std::span<const float> samples);

struct TracePoint {
    double x = 0, y = 0;
};
// 1,024 points from `start` across the width, 0.42 of the height for full scale.
void scopeTrace(std::vector<TracePoint>& out, std::span<const float> samples, int start, double w,
                double h);

}  // namespace ondrel
