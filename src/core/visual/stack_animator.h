#pragma once
// The waveform stack's state from frame to frame, and its frame steps without any drawing
// library: the staircase of sheets, each sheet's half-heights from the capture envelope and
// its outlines. Buffers change size only when the width changes the number of points, so a
// steady frame allocates nothing. Main thread.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/visual/wave_layer.h"

namespace ondrel {

struct StackPoint {
    double x = 0, y = 0;
};

// The placing of one sheet in one frame.
struct StackGeometry {
    double scale = 1;  // size factor of the sheet's lines
    double baseY = 0;  // y of the centre line, points from the top
    double amp = 0;    // half-height of a full-scale envelope
    double alpha = 1;  // opacity before fading and muting
};

class StackAnimator {
  public:
    static constexpr int buckets = 600;
    static constexpr double window = 1.4;  // seconds shown on each sheet

    double animatedCount = 0;
    std::vector<float> envelope;
    std::vector<double> values;
    std::vector<double> smoothed;
    std::vector<StackPoint> upper;
    std::vector<StackPoint> lower;

    void prepare(int bucketCount, int samples);

    // Points across a sheet: one about every 5 points of width, at least 80.
    static int pointCount(double w);
    // Seconds of capture the frame reads: the latest delay plus the window.
    static double span(std::span<const WaveLayer> layers);

    // Fills the envelope for the frame (square-rooted, which lifts quiet passages), or zeros
    // while not sending, when `fill` is not called.
    void loadEnvelope(bool running, double span,
                      const std::function<void(std::span<float>, double)>& fill);

    // Moves the animated count 13 % of the way to n (snapping within 0.01); the first frame
    // jumps.
    void easeCount(int n);

    static StackGeometry geometry(double animatedCount, int index, double h);
    // A new sheet grows over 0.62 s from its birth.
    static double fade(const std::optional<double>& bornAt, double now);

    // One sheet's half-heights at samples + 1 points, smoothed twice.
    void fillValues(const WaveLayer& layer, double gain, int samples, double span);
    // The upper and lower outlines of a sheet from the values.
    void outline(const StackGeometry& g, double fade, double w, int samples);

    // Where the instant 0.7 s ago lies on a sheet, held inside 1.5 % … 98.5 % of the width.
    static double markerX(double delaySeconds, double w);
};

}  // namespace ondrel
