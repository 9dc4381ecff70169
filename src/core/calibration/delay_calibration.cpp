#include "core/calibration/delay_calibration.h"

namespace ondrel {

double DelayCalibration::latencyToStore(double heardDifferenceMs, double engineDelayOutputMs,
                                        double engineDelayReferenceMs,
                                        double believedLatencyReferenceMs,
                                        double reportedLatencyOutputMs) {
    return believedLatencyReferenceMs +
           (heardDifferenceMs - (engineDelayOutputMs - engineDelayReferenceMs)) -
           reportedLatencyOutputMs;
}

}  // namespace ondrel
