#include "core/cast/cast_lag_controller.h"

#include <algorithm>
#include <cmath>

namespace ondrel {
namespace {

// Lags are differences of decimal-looking seconds (1.1 - 1.0 is a hair above 0.1 in binary);
// band edges are inclusive, so a difference within this margin of an edge counts as on it.
constexpr double kEdge = 1e-9;

bool above(double err, double bound) {
    return err > bound + kEdge;
}
bool below(double err, double bound) {
    return err < bound - kEdge;
}

}  // namespace

CastLagController::Decision CastLagController::observe(double lag, double mediaTime,
                                                       const std::string& playerState) {
    if (playerState == "BUFFERING") {
        inBand = 0;
        if (!locked || recovering) return {};
        recovering = true;
        const double raised = std::min(target + targetStep, maxTarget);
        if (raised == target) return {};
        target = raised;
        return Decision{std::nullopt, false, raised};
    }
    if (playerState != "PLAYING") return {};
    // A position not yet past the start, or not a number, is too early to steer by; a lag
    // that is not a number gives nothing to steer with.
    if (!(mediaTime >= settlingMediaTime) || !std::isfinite(lag)) return {};

    const double err = lag - target;
    double desired = 1.0;
    if (!locked) {
        if (above(err, (fastRate - 1.0) * 1.5)) {
            inBand = 0;
            desired = fastRate;
        } else if (above(err, lockTolerance)) {
            inBand = 0;
            desired = 1.1;
        } else if (below(err, -lockTolerance)) {
            inBand = 0;
            desired = 0.95;
        } else {
            ++inBand;
            desired = 1.0;
            if (inBand >= 2) {
                locked = true;
                Decision decision;
                decision.didLock = true;
                if (rate != 1.0) {
                    rate = 1.0;
                    decision.rate = 1.0;
                }
                return decision;
            }
        }
    } else if (recovering) {
        if (above(err, 0.3)) {
            desired = drainRate;
        } else if (above(err, holdReturn)) {
            desired = 1.05;
        } else if (below(err, -holdReturn)) {
            desired = nudgeSlower;
        } else {
            recovering = false;
            desired = 1.0;
        }
    } else if (rate != 1.0) {
        // A nudge is running: it ends once the lag is back within the narrower band.
        if (!above(std::fabs(err), holdReturn)) {
            desired = 1.0;
        } else {
            desired = err > 0 ? nudgeFaster : nudgeSlower;
        }
    } else {
        if (above(err, holdBand)) {
            desired = nudgeFaster;
        } else if (below(err, -holdBand)) {
            desired = nudgeSlower;
        } else {
            desired = 1.0;
        }
    }
    if (desired == rate) return {};
    rate = desired;
    return Decision{desired, false, std::nullopt};
}

std::optional<double> CastLagController::rateRejected() {
    if (rate == catchUpRate) {
        fastRate = fallbackCatchUpRate;
        rate = fallbackCatchUpRate;
        return fallbackCatchUpRate;
    }
    rate = 1.0;
    return std::nullopt;
}

}  // namespace ondrel
