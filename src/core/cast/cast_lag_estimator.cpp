#include "core/cast/cast_lag_estimator.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

std::optional<double> CastLagEstimator::medianRTT() const {
    if (rtts.empty()) return std::nullopt;
    std::vector<double> sorted = rtts;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

bool CastLagEstimator::noteRTT(double rtt) {
    if (!std::isfinite(rtt) || rtt < 0) return false;
    const std::optional<double> median = medianRTT();
    rtts.push_back(rtt);
    if (rtts.size() > rttWindow) rtts.erase(rtts.begin(), rtts.end() - rttWindow);
    if (!median || rtts.size() < rttMinForOutliers) return true;
    return rtt <= outlierFactor * std::max(*median, rttFloor);
}

void CastLagEstimator::add(double time, double media) {
    samples.push_back(Sample{time, media});
    if (samples.size() > window) samples.erase(samples.begin(), samples.end() - window);
}

std::optional<double> CastLagEstimator::lag(double streamStart) const {
    const size_t n = samples.size();
    if (n < minSamples) return std::nullopt;
    std::vector<double> lags;
    lags.reserve(n);
    for (const Sample& s : samples) lags.push_back((s.time - streamStart) - s.media);
    std::stable_sort(lags.begin(), lags.end());
    const auto index =
        static_cast<size_t>(std::round(static_cast<double>(n - 1) * envelopePercentile));
    return lags[std::min(n - 1, index)];
}

std::optional<double> CastLagEstimator::driftPPM() const {
    const size_t n = samples.size();
    if (n < minSamples) return std::nullopt;
    double meanTime = 0, meanMedia = 0;
    for (const Sample& s : samples) {
        meanTime += s.time;
        meanMedia += s.media;
    }
    meanTime /= static_cast<double>(n);
    meanMedia /= static_cast<double>(n);
    double sxx = 0, sxy = 0;
    for (const Sample& s : samples) {
        sxx += (s.time - meanTime) * (s.time - meanTime);
        sxy += (s.time - meanTime) * (s.media - meanMedia);
    }
    if (!(sxx > 1e-6)) return std::nullopt;
    return (sxy / sxx - 1.0) * 1e6;
}

}  // namespace ondrel
