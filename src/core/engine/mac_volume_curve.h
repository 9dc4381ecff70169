#pragma once
// The system volume slider's scalar (0…1) to the linear master gain the engine applies.
// Pure functions; any thread.

namespace ondrel {

struct MacVolumeCurve {
    // The scalar limited to 0…1 and squared; a scalar that is not finite gives 0.
    static float gain(float scalar);

    // The master gain. Through the process tap the captured sound is still at full level, so
    // the curve's gain applies. From the driver's input stream the driver has already applied
    // its own volume, so the gain is divided by the driver's gain (1.0 when that gain is 0 or
    // less, or not finite, so that the engine never gets a gain that is not finite).
    static float masterGain(float scalar, bool tap, float driverGain);
};

}  // namespace ondrel
