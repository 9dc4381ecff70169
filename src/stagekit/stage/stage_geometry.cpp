#include "stagekit/stage/stage_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "remotekit/stage/sound_stage.h"
#include "stagekit/stage/stage_texts.h"

namespace ondrel {
namespace {
constexpr double pi = std::numbers::pi;
// The dome looks about 57.9° from straight down rather than a full radian.
constexpr double tiltPerUnit = 1.01;
}  // namespace

double StageLayout::available() const {
    return std::max(height - top - bottom, 0.0);
}

double StageLayout::radius() const {
    return std::max(std::min(available() / 2 - 13, width * 164 / 390), 60.0);
}

double StageLayout::unit() const {
    return radius() / 164;
}

double StageLayout::labels() const {
    return radius() + 13 * unit();
}

StageCamera StageCamera::make(const StageLayout& layout, double scale, double tilt, double yaw,
                              double face) {
    StageCamera c;
    c.centre = {layout.width / 2, layout.top + layout.available() / 2 + tilt * 40 * layout.unit()};
    c.scale = scale;
    c.tilt = tilt;
    c.yaw = yaw;
    c.face = face;
    return c;
}

namespace StageGeometry {
namespace {

// Steps 3 to 6 of the forward mapping, from the camera-facing rightward and forward parts.
StageProjection fromFacing(double a, double b, double up, const StageCamera& c) {
    const double g = c.yaw;
    const double a2 = a * std::cos(g) - b * std::sin(g);
    const double b2 = a * std::sin(g) + b * std::cos(g);
    const double t = tiltPerUnit * c.tilt;
    return {
        {c.centre.x + c.scale * a2, c.centre.y - c.scale * (b2 * std::cos(t) + up * std::sin(t))},
        b2 * std::sin(t) - up * std::cos(t)};
}

}  // namespace

double fittedScale(const StageLayout& layout, double maxFlat, double zoom) {
    const double r = layout.radius();
    return std::min((r - 30) / std::max(maxFlat, 2.4), 46 * r / 164) * zoom;
}

StageProjection project(const Point3& p, const Seat& seat, const StageCamera& c) {
    const double dx = p.x - seat.x, dy = p.y - seat.y, up = p.z - seat.z;
    const double f = c.face;
    return fromFacing(dx * std::cos(f) + dy * std::sin(f), dx * std::sin(f) - dy * std::cos(f), up,
                      c);
}

StageProjection projectBearing(double bearing, double flat, double up, const Seat& seat,
                               const StageCamera& c) {
    const double theta = seat.face + bearing - c.face;
    return fromFacing(flat * std::sin(theta), flat * std::cos(theta), up, c);
}

StageInverse unproject(StagePoint p, double up, const Seat& seat, const StageCamera& c) {
    const double X = (p.x - c.centre.x) / c.scale;
    const double Y = (c.centre.y - p.y) / c.scale;
    const double t = tiltPerUnit * c.tilt;
    const double b2 = (Y - up * std::sin(t)) / std::cos(t);
    const double g = c.yaw, f = c.face;
    const double a = X * std::cos(g) + b2 * std::sin(g);
    const double b = b2 * std::cos(g) - X * std::sin(g);
    const double dx = a * std::cos(f) + b * std::sin(f);
    const double dy = a * std::sin(f) - b * std::cos(f);
    StageInverse out;
    out.point = {seat.x + dx, seat.y + dy, seat.z + up};
    out.bearing = wrapped(std::atan2(dx, -dy) - seat.face);
    out.flat = std::hypot(dx, dy);
    out.distance = std::hypot(out.flat, up);
    return out;
}

Point3 fromBearing(double bearing, double flat, double up, const Seat& seat) {
    return {seat.x + flat * std::sin(bearing + seat.face),
            seat.y - flat * std::cos(bearing + seat.face), seat.z + up};
}

double canvasAngle(StagePoint p, const StageCamera& c) {
    return std::atan2(p.x - c.centre.x, -(p.y - c.centre.y));
}

double wrapped(double radians) {
    if (!std::isfinite(radians)) return radians;
    // remainder keeps huge values from looping; the result stays within −π...π.
    double r = std::remainder(radians, 2 * pi);
    return r;
}

std::string degreesAside(long long degrees) {
    if (degrees < 0)
        return StageTexts::fill(StageTexts::tr("%lld° left"), "%lld", std::to_string(-degrees));
    return StageTexts::fill(StageTexts::tr("%lld° right"), "%lld", std::to_string(degrees));
}

std::string facing(const Seat& seat) {
    double d = seat.face * 180 / pi;
    if (std::isfinite(d)) {
        d = std::fmod(d, 360.0);
        while (d > 180) d -= 360;
        while (d < -180) d += 360;
    }
    const long long n = StageTexts::wholeNumber(d);
    if (n == 0) return StageTexts::tr("facing the front wall");
    if (n < 0)
        return StageTexts::fill(StageTexts::tr("turned %lld° left"), "%lld", std::to_string(-n));
    return StageTexts::fill(StageTexts::tr("turned %lld° right"), "%lld", std::to_string(n));
}

std::string readout(const Point3& p, const Seat& seat) {
    const SoundStage::Polar polar = SoundStage::polar(p, seat);
    const long long n = StageTexts::wholeNumber(polar.bearing * 180 / pi);
    const std::string height =
        std::fabs(polar.up) < 0.05
            ? StageTexts::tr("at ear height")
            : StageTexts::fill(
                  StageTexts::tr(polar.up > 0 ? "%@ m above your ears" : "%@ m below your ears"),
                  "%@", StageTexts::oneDecimal(std::fabs(polar.up)));
    const std::string direction = n == 0                  ? StageTexts::tr("Straight ahead")
                                  : n >= 180 || n <= -180 ? StageTexts::tr("Right behind you")
                                                          : degreesAside(n);
    std::string out = StageTexts::tr("%@, %@ m, %@");
    // Filled one after the other from the left; a filled-in text never holds "%@" itself.
    const std::string parts[] = {direction, StageTexts::oneDecimal(polar.dist), height};
    std::size_t from = 0;
    for (const std::string& part : parts) {
        const auto at = out.find("%@", from);
        if (at == std::string::npos) break;
        out.replace(at, 2, part);
        from = at + part.size();
    }
    return out;
}

}  // namespace StageGeometry
}  // namespace ondrel
