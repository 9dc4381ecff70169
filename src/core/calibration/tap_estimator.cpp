#include "core/calibration/tap_estimator.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {

constexpr double latestTapMs = 400;
constexpr double settledSpreadMs = 60;

double medianOfSorted(const std::vector<double>& v) {
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

void TapEstimator::add(double clickAt, double tappedAt) {
    const double d = (tappedAt - clickAt) * 1000;
    if (d >= 0 && d <= latestTapMs) offsetsMs.push_back(d);
}

std::optional<double> TapEstimator::medianMs() const {
    if (offsetsMs.empty()) return std::nullopt;
    std::vector<double> sorted = offsetsMs;
    std::sort(sorted.begin(), sorted.end());
    return medianOfSorted(sorted);
}

std::optional<double> TapEstimator::spreadMs() const {
    const auto m = medianMs();
    if (!m) return std::nullopt;
    std::vector<double> deviations;
    deviations.reserve(offsetsMs.size());
    for (double d : offsetsMs) deviations.push_back(std::fabs(d - *m));
    std::sort(deviations.begin(), deviations.end());
    return deviations[deviations.size() / 2];
}

bool TapEstimator::settled(int minimumTaps) const {
    const auto spread = spreadMs();
    return count() >= minimumTaps && spread && *spread <= settledSpreadMs;
}

std::optional<double> TapEstimator::latencyMs(const TapEstimator& reference,
                                              const TapEstimator& output) {
    const auto r = reference.medianMs();
    const auto o = output.medianMs();
    if (!r || !o) return std::nullopt;
    return *o - *r;
}

}  // namespace ondrel
