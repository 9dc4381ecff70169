#include "remotekit/remote/remote_clock.h"

#include <algorithm>
#include <cmath>

#include "platform/clock/host_clock.h"

namespace ondrel {

double RemoteClock::now() {
    return seconds(hostTicks());
}

double RemoteClock::seconds(uint64_t hostTicks) {
    return static_cast<double>(hostTicks) * kHostTickSeconds;
}

ClockSync::ClockSync(int64_t window) : window_(std::max<int64_t>(window, 4)) {}

void ClockSync::add(const ClockSample& sample) {
    const double rtt = sample.rtt();
    if (std::isnan(rtt) || rtt < 0) return;
    samples_.push_back(sample);
    if (window_ && static_cast<int64_t>(samples_.size()) > *window_) {
        samples_.erase(samples_.begin(), samples_.end() - *window_);
    }
}

std::optional<double> ClockSync::offset() const {
    const size_t n = samples_.size();
    if (n < 4) return std::nullopt;
    std::vector<ClockSample> sorted = samples_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ClockSample& a, const ClockSample& b) { return a.rtt() < b.rtt(); });
    const size_t take = n / 4;
    double sum = 0;
    for (size_t i = 0; i < take; ++i) sum += sorted[i].offset();
    return sum / static_cast<double>(take);
}

std::optional<double> ClockSync::bestRTT() const {
    if (samples_.empty()) return std::nullopt;
    double best = samples_.front().rtt();
    for (const auto& sample : samples_) best = std::min(best, sample.rtt());
    return best;
}

std::optional<double> ClockSync::toMac(double phoneTime) const {
    const auto o = offset();
    if (!o) return std::nullopt;
    return phoneTime + *o;
}

std::optional<double> ClockSync::toPhone(double macTime) const {
    const auto o = offset();
    if (!o) return std::nullopt;
    return macTime - *o;
}

}  // namespace ondrel
