#include "stagekit/model/stage_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/clock/clock.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {
namespace {

constexpr double pi = std::numbers::pi;

template <typename T, typename Signal>
void assign(StageModel* model, T& field, T value, Signal changed) {
    if (field == value) return;
    field = std::move(value);
    emit(model->*changed)();
}

}  // namespace

StageModel::StageModel(QObject* parent)
    : QObject(parent), alive_(std::make_shared<StageModel*>(this)) {}

StageModel::~StageModel() = default;

void StageModel::setTilt(double v) {
    assign(this, tilt_, v, &StageModel::tiltChanged);
}
void StageModel::setYaw(double v) {
    assign(this, yaw_, v, &StageModel::yawChanged);
}
void StageModel::setZoom(double v) {
    assign(this, zoom_, v, &StageModel::zoomChanged);
}
void StageModel::setExact(bool v) {
    assign(this, exact_, v, &StageModel::exactChanged);
}
void StageModel::setFlying(bool v) {
    assign(this, flying_, v, &StageModel::flyingChanged);
}
void StageModel::setPuckValue(Puck v) {
    puck_ = v;
    emit puckChanged();
}
void StageModel::setOrbiting(bool v) {
    assign(this, orbiting_, v, &StageModel::orbitingChanged);
}
void StageModel::setViewFace(std::optional<double> v) {
    assign(this, viewFace_, v, &StageModel::viewFaceChanged);
}
void StageModel::setDrag(std::optional<Drag> v) {
    assign(this, drag_, v, &StageModel::dragChanged);
}
void StageModel::setSnap(Snap v) {
    assign(this, snap_, v, &StageModel::snapChanged);
}
void StageModel::setShelfHot(bool v) {
    assign(this, shelfHot_, v, &StageModel::shelfHotChanged);
}
void StageModel::setFresh(std::optional<int> v) {
    assign(this, fresh_, v, &StageModel::freshChanged);
}
void StageModel::setGrew(bool v) {
    assign(this, grew_, v, &StageModel::grewChanged);
}
void StageModel::setPinching(bool v) {
    assign(this, pinching_, v, &StageModel::pinchingChanged);
}
void StageModel::setOverrides(std::map<int, Point3> v) {
    assign(this, overrides_, std::move(v), &StageModel::overridesChanged);
}
void StageModel::setFaceOverride(std::optional<double> v) {
    assign(this, faceOverride_, v, &StageModel::faceOverrideChanged);
}
void StageModel::setWidthOverride(std::optional<double> v) {
    assign(this, widthOverride_, v, &StageModel::widthOverrideChanged);
}
void StageModel::setFrozenScale(std::optional<double> v) {
    assign(this, frozenScale_, v, &StageModel::frozenScaleChanged);
}
void StageModel::setTrail(std::vector<Point3> v) {
    assign(this, trail_, std::move(v), &StageModel::trailChanged);
}
void StageModel::setLastPuck(std::optional<double> v) {
    assign(this, lastPuck_, v, &StageModel::lastPuckChanged);
}

void StageModel::toggleDome() {
    const bool toDome = tilt_ <= 0.5;
    setTilt(toDome ? 1.0 : 0.0);
    setYaw(toDome ? -0.3 : 0.0);
}

void StageModel::setPuck(double bearing, double flat, const Seat& seat, StageActions& actions) {
    setPuckValue({bearing, flat});
    const Point3 at = StageGeometry::fromBearing(bearing, flat, 0, seat);
    std::vector<Point3> trail = trail_;
    trail.push_back(at);
    if (trail.size() > trailLength) trail.erase(trail.begin());
    setTrail(std::move(trail));
    setLastPuck(clock().now());
    actions.fly(at);
}

void StageModel::startFly(const Seat& seat, StageActions& actions) {
    stopOrbit();
    setTrail({});
    setFlying(true);
    setPuck(0, 2.0, seat, actions);
}

void StageModel::circle(const Seat& seat, const std::shared_ptr<StageActions>& actions) {
    stopOrbit();
    setOrbiting(true);
    orbitTask_ = true;
    orbitStepAt(orbitRun_, puck_.bearing, puck_.flat, clock().now(), seat, actions);
}

void StageModel::orbitStepAt(std::uint64_t run, double b0, double f0, double start, Seat seat,
                             std::weak_ptr<StageActions> actions) {
    const std::shared_ptr<StageActions> host = actions.lock();
    if (!host || run != orbitRun_) return;
    // A microsecond's slack: the step due at 6.4 s ends the orbit even when the clock's sum of
    // 16 ms steps comes out a hair short.
    const double elapsed = clock().now() - start;
    const double t = elapsed >= orbitSeconds - 1e-6 ? 1.0 : elapsed / orbitSeconds;
    double bearing = b0 - 2 * pi * t;
    if (std::isfinite(bearing)) bearing = StageGeometry::wrapped(bearing);
    const double flat = f0 + std::min(5 * t, 1.0) * (2.0 - f0);
    setPuck(bearing, flat, seat, *host);
    if (run != orbitRun_) return;  // the host stopped the orbit from inside fly()
    if (t < 1) {
        std::weak_ptr<StageModel*> model = alive_;
        mainQueue().asyncAfter(orbitStep, [model, run, b0, f0, start, seat, actions] {
            if (const auto self = model.lock())
                (*self)->orbitStepAt(run, b0, f0, start, seat, actions);
        });
    } else {
        setOrbiting(false);
    }
}

void StageModel::stopOrbit() {
    if (orbitTask_) ++orbitRun_;
    orbitTask_ = false;
    setOrbiting(false);
}

void StageModel::stopFly(StageActions& actions) {
    stopOrbit();
    setTrail({});
    setFlying(false);
    actions.fly(std::nullopt);
}

std::vector<Point3> StageModel::visibleTrail(double now) const {
    if (!lastPuck_) return {};  // the distant past
    const double age = now - *lastPuck_;
    if (!(age - 0.09 > 0)) return trail_;
    // Compared as a double first: a long age would overflow any integer.
    const double gone = (age - 0.09) / 0.016;
    if (gone >= static_cast<double>(trail_.size())) return {};
    return {trail_.begin() + static_cast<std::ptrdiff_t>(gone), trail_.end()};
}

void StageModel::flashGrowth() {
    setGrew(true);
    std::weak_ptr<StageModel*> model = alive_;
    mainQueue().asyncAfter(flashSeconds, [model] {
        if (const auto self = model.lock()) (*self)->setGrew(false);
    });
}

}  // namespace ondrel
