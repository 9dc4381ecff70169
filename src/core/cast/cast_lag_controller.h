#pragma once
// Decides the playback rate to ask of a Cast device so that its lag (how far it plays behind
// the live stream) settles on a target: a fast catch-up after the stream starts, a lock once
// the lag sits at the target, 2 % nudges when it wanders, and a higher target after each time
// the device ran dry. A plain value owned by one sender and used only on its queue.
//
// Signs: err = lag - target. Positive err means the device is too far behind and must play
// faster (rate above 1.0); negative means it is too close and must play slower.

#include <optional>
#include <string>

namespace ondrel {

struct CastLagController {
    static constexpr double initialTarget = 1.0;
    static constexpr double targetStep = 0.5;
    static constexpr double maxTarget = 3.0;
    static constexpr double catchUpRate = 2.0;
    static constexpr double fallbackCatchUpRate = 1.5;
    static constexpr double drainRate = 1.25;
    static constexpr double lockTolerance = 0.1;
    static constexpr double holdBand = 0.25;
    static constexpr double holdReturn = 0.1;
    static constexpr double nudgeFaster = 1.02;
    static constexpr double nudgeSlower = 0.98;
    static constexpr double settlingMediaTime = 1.0;

    // What one observation asks for.
    struct Decision {
        std::optional<double> rate;          // a new rate to send; none keeps the current one
        bool didLock = false;                // this observation locked the controller
        std::optional<double> raisedTarget;  // the new target after a stall
        bool operator==(const Decision&) const = default;
    };

    double target = initialTarget;  // seconds of lag to hold
    bool locked = false;            // never returns to false
    double rate = 1.0;              // the rate last asked of the device
    double fastRate = catchUpRate;  // 1.5 once the device refused 2.0
    bool recovering = false;        // after a stall while locked, until back near the target
    int inBand = 0;                 // consecutive in-band observations before the lock

    bool operator==(const CastLagController&) const = default;

    // One media status: lag in seconds, the device's media position in seconds and its player
    // state ("PLAYING", "BUFFERING", "PAUSED", "IDLE", ...).
    Decision observe(double lag, double mediaTime, const std::string& playerState);
    // The device refused the last rate: a rate to try instead, or none (it plays at 1.0).
    std::optional<double> rateRejected();
};

}  // namespace ondrel
