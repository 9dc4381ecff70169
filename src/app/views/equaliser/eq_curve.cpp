#include "app/views/equaliser/eq_curve.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {
constexpr double kDecades = 3.0;
constexpr double kInset = 8;
}  // namespace

double eqSpan(const EQSettings& eq) {
    double largest = 0;
    for (const EQBand& band : eq.bands) largest = std::max(largest, std::abs(band.gainDb));
    return std::max(std::ceil(largest / 6) * 6, 15.0);
}

double CurveScale::x(double f) const {
    return width * std::log10(std::max(f, 20.0) / 20.0) / kDecades;
}

double CurveScale::frequency(double at) const {
    return 20 * std::pow(10.0, kDecades * at / std::max(width, 1.0));
}

double CurveScale::y(double d) const {
    const double r = mid() - kInset;
    return mid() - r * std::clamp(d, -span, span) / span;
}

double CurveScale::db(double at) const {
    return span * (mid() - at) / std::max(mid() - kInset, 1.0);
}

int nearestBand(const EQSettings& eq, const CurveScale& scale, double x) {
    int best = 0;
    double bestDistance = INFINITY;
    for (int i = 0; i < EQSettings::bandCount; ++i) {
        const double distance = std::abs(scale.x(eq.bands[size_t(i)].frequency) - x);
        if (distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
}

double handleLevel(const EQBand& band, double sampleRate) {
    return usesGain(band.kind) ? band.gainDb : band.magnitudeDb(band.frequency, sampleRate);
}

EQBand draggedBand(const EQBand& start, double dx, double dy, bool widthOnly,
                   const CurveScale& scale) {
    EQBand next = start;
    next.frequency = EQBand::frequencyRange.clamp(scale.frequency(scale.x(start.frequency) + dx));
    if (widthOnly || !usesGain(start.kind)) {
        next.q = EQBand::qRange.clamp(start.q * std::pow(10.0, dy / -260.0));
    } else {
        const double gain = EQBand::gainRange.clamp(scale.db(scale.y(start.gainDb) + dy));
        next.gainDb = std::round(gain * 10) / 10;
    }
    return next;
}

void responseCurve(const EQSettings& eq, double sampleRate, const CurveScale& scale,
                   CurvePoints& ys) {
    const double last = double(ys.size() - 1);
    for (size_t i = 0; i < ys.size(); ++i) {
        const double f = scale.frequency(scale.width * double(i) / last);
        ys[i] = scale.y(eq.enabled ? eq.responseDb(f, sampleRate) : 0.0);
    }
}

}  // namespace ondrel
