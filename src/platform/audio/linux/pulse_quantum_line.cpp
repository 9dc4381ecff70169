#include "platform/audio/linux/pulse_quantum_line.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

void PulseQuantumLine::reset(uint32_t rateHz) {
    periodNs_ = rateHz > 0 ? 1e9 / rateHz : 0.0;
    count_ = 0;
    newest_ = -1;
}

void PulseQuantumLine::add(int64_t frame, int64_t atNs) {
    if (periodNs_ <= 0.0) return;
    if (count_ > 0) {
        int64_t predicted = 0;
        at(static_cast<double>(frame), predicted);
        if (predicted - atNs > kEarlyStepNs)
            reset(static_cast<uint32_t>(std::lround(1e9 / periodNs_)));
    }
    const Report& newest = reports_[static_cast<size_t>(std::max(newest_, 0))];
    const bool crowded =
        count_ > 0 && static_cast<double>(frame - newest.frame) * periodNs_ < kMinGapSec * 1e9;
    if (crowded) {
        // The earlier of the two stands for the pair: it lies nearer the quantum's start.
        Report& kept = reports_[static_cast<size_t>(newest_)];
        const double moved =
            static_cast<double>(atNs) - static_cast<double>(frame - kept.frame) * periodNs_;
        if (moved < static_cast<double>(kept.atNs)) kept = Report{frame, atNs};
        return;
    }
    newest_ = (newest_ + 1) % kReports;
    count_ = std::min(count_ + 1, kReports);
    reports_[static_cast<size_t>(newest_)] = Report{frame, atNs};
}

bool PulseQuantumLine::at(double frame, int64_t& ns) const {
    if (count_ == 0) return false;
    double earliest = 0.0, latest = 0.0;
    for (int j = 0; j < count_; ++j) {
        const Report& r = reports_[static_cast<size_t>((newest_ - j + kReports) % kReports)];
        const double placed =
            static_cast<double>(r.atNs) + (frame - static_cast<double>(r.frame)) * periodNs_;
        earliest = j == 0 ? placed : std::min(earliest, placed);
        latest = j == 0 ? placed : std::max(latest, placed);
    }
    // The earliest of n reports spread evenly over a quantum lies about a quantum / (n + 1)
    // after its start; the spread of the reports shows how long the quantum is.
    const double early = count_ > 1 ? (latest - earliest) / (count_ - 1) : 0.0;
    ns = static_cast<int64_t>(std::llround(earliest - early));
    return true;
}

}  // namespace ondrel
