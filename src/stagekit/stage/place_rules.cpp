#include "stagekit/stage/place_rules.h"

#include <algorithm>
#include <cmath>

namespace ondrel::PlaceRules {
namespace {

constexpr double pi = 3.14159265358979323846;

double roundTo(double value, double step) {
    return std::round(value / step) * step;
}
double finiteOrZero(double v) {
    return std::isfinite(v) ? v : 0;
}

}  // namespace

ShareSplit split(const Share& share) {
    const double l = finiteOrZero(share.left), r = finiteOrZero(share.right);
    const double t = l + r;
    if (!(t > 0)) return {};
    const long long p = static_cast<long long>(std::round(l / t * 100));
    return {p, 100 - p};
}

Point3 placed(double bearing, double flat, double up, const Seat& seat) {
    Point3 p = SoundStage::fromPolar(bearing, flat, up, seat);
    p.z = std::max(p.z, 0.05);
    return p;
}

Point3 direction(double dx, double dy, const Point3& at, const Seat& seat) {
    const double degrees = roundTo(std::atan2(dx, -dy) * 180 / pi, 5);
    const SoundStage::Polar now = SoundStage::polar(at, seat);
    return placed(degrees * pi / 180, now.flat, now.up, seat);
}

std::optional<Point3> distance(const SoundStage::Polar& start, double t, bool measured,
                               const Seat& seat) {
    if (measured || t == 0) return std::nullopt;
    double d = roundTo(start.dist + t / 64 * 6, 0.1);
    d = std::max(d, std::fabs(start.up) + 0.2);
    d = std::min(d, 12.0);
    const double flat = std::sqrt(std::max(d * d - start.up * start.up, 0.0001));
    return placed(start.bearing, flat, start.up, seat);
}

std::optional<Point3> height(const SoundStage::Polar& start, double t, bool measured,
                             const Seat& seat) {
    if (t == 0) return std::nullopt;
    double up = roundTo(start.up + t / -36 * 2.6, 0.05);
    up = std::max(up, 0.05 - seat.z);
    double flat = start.flat;
    if (measured) {
        up = std::max(up, 0.05 - start.dist);
        up = std::min(up, start.dist - 0.05);
        flat = std::sqrt(std::max(start.dist * start.dist - up * up, 0.0001));
    }
    return placed(start.bearing, flat, up, seat);
}

std::optional<Point3> adjust(Tile tile, int step, const Point3& at, bool measured,
                             const Seat& seat) {
    const SoundStage::Polar p = SoundStage::polar(at, seat);
    switch (tile) {
        case Tile::direction: {
            const double degrees = roundTo(p.bearing * 180 / pi, 15) + 15.0 * step;
            return placed(degrees * pi / 180, p.flat, p.up, seat);
        }
        case Tile::distance: {
            if (measured) return std::nullopt;
            const double d = std::min(std::max(p.dist + 0.5 * step, std::fabs(p.up) + 0.2), 12.0);
            return placed(p.bearing, std::sqrt(std::max(d * d - p.up * p.up, 0.0001)), p.up, seat);
        }
        case Tile::height: {
            double up = std::max(p.up + 0.1 * step, 0.05 - seat.z);
            double flat = p.flat;
            if (measured) {
                up = std::min(std::max(up, 0.05 - p.dist), p.dist - 0.05);
                flat = std::sqrt(std::max(p.dist * p.dist - up * up, 0.0001));
            }
            return placed(p.bearing, flat, up, seat);
        }
    }
    return std::nullopt;
}

}  // namespace ondrel::PlaceRules
