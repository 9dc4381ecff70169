#pragma once
// The desk's segmented level meter: lit blocks from the bottom, the top quarter amber and red,
// with a held peak that falls at 0.48 of full scale a second. The level comes in as a function
// of the frame time; the meter keeps its own peak. Pure painting; main thread.

#include <QRectF>
#include <functional>
#include <optional>
#include <vector>

#include "app/views/kit/theme.h"

class QPainter;

namespace ondrel {

struct PeakHold {
    double value = 0;
    double at = -1e300;  // the frame time `value` was worked out for
};

struct MeterSegment {
    RGB color;
    double opacity;
    QRectF rect;
};

namespace DeskMeter {
constexpr double pitch = 8;
constexpr double gap = 2;
constexpr double fallPerSecond = 0.48;
constexpr double longestFall = 0.25;  // seconds: one frame lowers the peak by 0.12 at most
constexpr double cornerRadius = 1.5;

// Moves the hold to `now` and the level (0…1, NaN as 0); answers the clamped level.
double advance(PeakHold& hold, double level, double now);
// The segments of a meter `height` tall; level and peak 0…1.
std::vector<MeterSegment> segments(double height, double columnWidth, double level, double peak,
                                   RGB color);
// What a frame shows: the lit segments and the marked one (−1: none). Two frames that show the
// same need no repaint.
struct Shown {
    int lit = 0;
    int peak = -1;
    bool operator==(const Shown&) const = default;
};
Shown shown(double height, double level, double peak);
// Draws the segments for a level and a held peak (both 0…1).
void paintLevels(QPainter& painter, const QRectF& rect, double level, double peak, RGB color,
                 double columnWidth);
// One frame: with a time, reads `level` once and updates `hold`; without (not running), resets
// the hold and draws every segment unlit.
void paint(QPainter& painter, const QRectF& rect, const std::function<double(double)>& level,
           PeakHold& hold, std::optional<double> now, RGB color, double columnWidth);
}  // namespace DeskMeter

}  // namespace ondrel
