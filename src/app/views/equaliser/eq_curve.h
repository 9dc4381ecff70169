#pragma once
// The equaliser graph's arithmetic: its decibel scale, the mapping between frequency, decibels
// and points over three decades (20 Hz to 20 kHz), the band nearest a point, and one step of a
// handle drag. Pure values, any thread.

#include <array>

#include "core/settings/eq_settings.h"

namespace ondrel {

// The half-height of the scale in dB: 15 while no band's gain exceeds 12 dB, then the next
// multiple of 6 (18, 24…); every band counts, whatever its kind.
double eqSpan(const EQSettings& eq);

struct CurveScale {
    double width;
    double height;
    double span;  // eqSpan

    double x(double frequency) const;  // 20 Hz at 0, 20 kHz at width
    double frequency(double x) const;
    double y(double db) const;  // ±span 8 px inside the top and bottom edges
    double db(double y) const;
    double mid() const { return height / 2; }
};

// The band whose frequency lies nearest `x` horizontally; the lower index wins a tie.
int nearestBand(const EQSettings& eq, const CurveScale& scale, double x);

// A handle's level: its gain for the kinds that use one, else its own response at its
// frequency.
double handleLevel(const EQBand& band, double sampleRate);

// The band after a drag of (dx, dy) px from the press on `start`: sideways moves the frequency
// (20…20 000 Hz); upwards narrows Q ×10 per 260 px (0.1…18) when `widthOnly` or the kind uses
// no gain, else moves the gain (±24 dB, 0.1 dB steps).
EQBand draggedBand(const EQBand& start, double dx, double dy, bool widthOnly,
                   const CurveScale& scale);

// The 221 points of the response curve over the width (y in points; the curve held to ±span);
// flat at 0 dB while the equaliser is off.
using CurvePoints = std::array<double, 221>;
void responseCurve(const EQSettings& eq, double sampleRate, const CurveScale& scale,
                   CurvePoints& ys);

}  // namespace ondrel
