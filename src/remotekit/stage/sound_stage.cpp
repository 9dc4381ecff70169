#include "remotekit/stage/sound_stage.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <numbers>

namespace ondrel::SoundStage {

namespace {

constexpr double pi = std::numbers::pi;

// Added to every squared driver distance (0.2 m squared), so a driver standing on the
// source keeps a finite gain.
constexpr double blurSquareMeters = 0.04;
// 6.0206 dB of rolloff per doubling of distance is an exponent of 1.
constexpr double dbPerDoubling = 6.0206;

std::atomic<WordLookup> wordLookup{nullptr};

std::string word(std::string_view english) {
    if (WordLookup lookup = wordLookup.load(std::memory_order_acquire)) return lookup(english);
    return std::string(english);
}

double wrapped(double b) {
    // Far-off angles are brought near first so the stepping below stays short.
    if (std::fabs(b) > 8 * pi) b = std::remainder(b, 2 * pi);
    while (b > pi) b -= 2 * pi;
    while (b < -pi) b += 2 * pi;
    return b;
}

double powerSum(const std::vector<double>& gains) {
    double sum = 0;
    for (double g : gains) sum += g * g;
    return std::sqrt(sum);
}

}  // namespace

Polar polar(const Point3& p, const Seat& seat) {
    const double dx = p.x - seat.x;
    const double dy = p.y - seat.y;
    // A point on the seat's own vertical has dy = +0, so −dy = −0 and atan2 gives π.
    const double b = wrapped(std::atan2(dx, -dy) - seat.face);
    const double flat = std::hypot(dx, dy);
    const double up = p.z - seat.z;
    return {b, flat, up, std::hypot(flat, up)};
}

Point3 fromPolar(double bearing, double flat, double up, const Seat& seat) {
    const double theta = bearing + seat.face;
    return {seat.x + flat * std::sin(theta), seat.y - flat * std::cos(theta), seat.z + up};
}

double flightMs(const Point3& p, const Seat& seat) {
    const double dx = p.x - seat.x, dy = p.y - seat.y, dz = p.z - seat.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) / metersPerMs;
}

StagePoints stagePoints(const Seat& seat, double widthDeg) {
    const double w = widthDeg * pi / 180;
    return {
        {seat.x + stageDistance * std::sin(seat.face - w),
         seat.y - stageDistance * std::cos(seat.face - w), seat.z},
        {seat.x + stageDistance * std::sin(seat.face + w),
         seat.y - stageDistance * std::cos(seat.face + w), seat.z},
    };
}

double exponent(double focus) {
    return (9 * focus + 3) / dbPerDoubling;
}

std::vector<Point3> drivers(const Placed& s, const Seat& seat) {
    if (!s.stereo) return {s.at};
    // The absolute angle from the seat to the speaker; the drivers stand across it.
    const double a = std::atan2(s.at.x - seat.x, -(s.at.y - seat.y));
    const double c = driverOffset * std::cos(a);
    const double d = driverOffset * std::sin(a);
    return {{s.at.x - c, s.at.y - d, s.at.z}, {s.at.x + c, s.at.y + d, s.at.z}};
}

std::vector<std::vector<double>> driverGains(const std::vector<Placed>& placed, const Seat& seat,
                                             const Point3& source, double focus) {
    const double e = exponent(focus);
    std::vector<std::vector<double>> gains;
    gains.reserve(placed.size());
    double sum = 0;
    for (const Placed& s : placed) {
        std::vector<double> g;
        for (const Point3& d : drivers(s, seat)) {
            const double dx = d.x - source.x, dy = d.y - source.y, dz = d.z - source.z;
            const double q = dx * dx + dy * dy + dz * dz;
            double raw = std::pow(q + blurSquareMeters, -e / 2);
            // A place that is not a number must not spill into the other speakers' shares.
            if (!std::isfinite(raw)) raw = 0;
            g.push_back(raw);
            sum += raw * raw;
        }
        gains.push_back(std::move(g));
    }
    const double k = sum > 0 && std::isfinite(sum) ? 1 / std::sqrt(sum) : 1;
    for (auto& g : gains)
        for (double& v : g) v *= k;
    return gains;
}

std::map<int, Mix2> mixes(const std::vector<Placed>& placed, const Seat& seat, double widthDeg,
                          double focus) {
    std::map<int, Mix2> result;
    if (placed.empty()) return result;
    const StagePoints sources = stagePoints(seat, widthDeg);
    const auto gl = driverGains(placed, seat, sources.l, focus);
    const auto gr = driverGains(placed, seat, sources.r, focus);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        Mix2 m;
        if (placed[i].stereo) {
            // The left driver feeds the left output, the right driver the right output.
            m = {gl[i][0], gr[i][0], gl[i][1], gr[i][1]};
        } else {
            const double sl = powerSum(gl[i]);
            const double sr = powerSum(gr[i]);
            m = {sl, sr, sl, sr};
        }
        result[placed[i].id] = m;
    }
    return result;
}

std::map<int, double> pointGains(const std::vector<Placed>& placed, const Point3& at,
                                 const Seat& seat, double focus) {
    std::map<int, double> result;
    const auto g = driverGains(placed, seat, at, focus);
    for (std::size_t i = 0; i < placed.size(); ++i) result[placed[i].id] = powerSum(g[i]);
    return result;
}

std::string whereWord(double bearingDeg) {
    if (!std::isfinite(bearingDeg)) return {};
    const double a = std::fabs(bearingDeg);
    const bool left = bearingDeg < 0;
    if (a < 12) return word("Straight ahead");
    if (a < 67.5) return word(left ? "Front left" : "Front right");
    if (a < 112.5) return word(left ? "To your left" : "To your right");
    if (a < 168) return word(left ? "Back left" : "Back right");
    return word("Behind you");
}

std::string farWord(double distance) {
    if (!std::isfinite(distance)) return {};
    if (distance < 1.2) return word("Close by");
    const double r = std::round(2 * distance) / 2;
    char digits[64];
    const auto end =
        r == std::trunc(r)
            ? std::to_chars(digits, digits + sizeof digits, r, std::chars_format::fixed, 0)
            : std::to_chars(digits, digits + sizeof digits, r, std::chars_format::fixed, 1);
    const std::string number(digits, end.ec == std::errc{} ? end.ptr : digits);
    std::string phrase = word("%@ m away");
    if (auto at = phrase.find("%@"); at != std::string::npos) phrase.replace(at, 2, number);
    return phrase;
}

std::string highWord(double up, double z) {
    if (!std::isfinite(up) || !std::isfinite(z)) return {};
    if (z < 0.3) return word("On the floor");
    if (std::fabs(up) < 0.15) return word("At ear height");
    if (up < 0 && up > -0.45) return word("Just below ears");
    if (up < 0) return word("Below ears");
    if (up < 0.6) return word("Just above ears");
    return word("Up high");
}

void setWordLookup(WordLookup lookup) {
    wordLookup.store(lookup, std::memory_order_release);
}

}  // namespace ondrel::SoundStage
