#include "platform/audio/linux/pulse_report_line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ondrel {

void PulseReportLine::reset(uint32_t rateHz, bool earliest) {
    earliest_ = earliest;
    nominalNs_ = rateHz > 0 ? 1e9 / rateHz : 0.0;
    periodNs_ = nominalNs_;
    rateSettled_ = false;
    count_ = 0;
    newest_ = -1;
    stepCandidate_ = false;
}

int PulseReportLine::alignedTimes(double* out) const {
    const Report& newest = reports_[static_cast<size_t>(newest_)];
    for (int j = 0; j < count_; ++j) {
        const Report& r = reports_[static_cast<size_t>((newest_ - j + kReports) % kReports)];
        // Relative to the newest report's time, so that the sums keep their nanoseconds.
        out[j] = static_cast<double>(r.atNs - newest.atNs) +
                 static_cast<double>(newest.frame - r.frame) * periodNs_;
    }
    return count_;
}

double PulseReportLine::reference(double* aligned, int n) const {
    std::array<double, kReports> sorted{};
    std::copy(aligned, aligned + n, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + n);
    return earliest_ ? sorted[0] : sorted[static_cast<size_t>((n - 1) / 2)];
}

void PulseReportLine::updatePeriod() {
    // The median of the rates between reports far enough apart (at least half the span the
    // reports cover): a stray report or two moves it little, where a fit by least squares
    // would follow them, and near pairs would bring their noise. Once a rate is known, reports
    // well off the line it gives (late record reports, noisy ones) are left out of the fit.
    std::array<double, kReports> aligned{};
    const int count = std::clamp(alignedTimes(aligned.data()), 1, kReports);
    const double ref = reference(aligned.data(), count);
    std::array<double, kReports*(kReports - 1) / 2> slopes{};
    size_t n = 0;
    const Report& newest = reports_[static_cast<size_t>(newest_)];
    const Report& oldest =
        reports_[static_cast<size_t>((newest_ - count_ + 1 + kReports) % kReports)];
    const double spanFrames = static_cast<double>(newest.frame - oldest.frame);
    const double settledFrames = kRateSpanSec * 1e9 / nominalNs_;
    const double minFrames = std::max(
        rateSettled_ ? settledFrames : kFirstRateSpanSec * 1e9 / nominalNs_, 0.5 * spanFrames);
    const auto fits = [&](int j) {
        const double off = aligned[static_cast<size_t>(j)] - ref;
        return !rateSettled_ || (earliest_ ? off : std::fabs(off)) <= kFitNs;
    };
    for (int a = 0; a < count; ++a) {
        if (!fits(a)) continue;
        const Report& ra = reports_[static_cast<size_t>((newest_ - a + kReports) % kReports)];
        for (int b = a + 1; b < count; ++b) {
            if (!fits(b)) continue;
            const Report& rb = reports_[static_cast<size_t>((newest_ - b + kReports) % kReports)];
            const double frames = static_cast<double>(ra.frame - rb.frame);
            if (frames < minFrames) continue;
            slopes[n++] = static_cast<double>(ra.atNs - rb.atNs) / frames;
        }
    }
    if (n == 0) return;  // too short a span yet: the rate found before holds
    if (minFrames >= settledFrames) rateSettled_ = true;
    std::sort(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(n));
    const double median = n % 2 ? slopes[n / 2] : 0.5 * (slopes[n / 2 - 1] + slopes[n / 2]);
    periodNs_ =
        std::clamp(median, nominalNs_ * (1.0 - kRateLimit), nominalNs_ * (1.0 + kRateLimit));
}

void PulseReportLine::add(int64_t frame, int64_t atNs) {
    if (nominalNs_ <= 0.0) return;
    if (count_ > 0) {
        int64_t predicted = 0;
        at(static_cast<double>(frame), predicted);
        if (std::llabs(atNs - predicted) > (earliest_ ? kRecordStepNs : kStepNs)) {
            // Far off: a step when the next report confirms it, else a stray report.
            const double fromCandidate = static_cast<double>(atNs - step_.atNs) -
                                         static_cast<double>(frame - step_.frame) * periodNs_;
            if (stepCandidate_ && std::fabs(fromCandidate) <= static_cast<double>(kAgreeNs)) {
                // The line starts again from the two; the rate found before holds.
                reports_[0] = step_;
                reports_[1] = Report{frame, atNs};
                newest_ = 1;
                count_ = 2;
                stepCandidate_ = false;
            } else {
                stepCandidate_ = true;
                step_ = Report{frame, atNs};
            }
            return;
        }
    }
    stepCandidate_ = false;
    const bool crowded =
        count_ > 1 && static_cast<double>(frame - reports_[static_cast<size_t>(newest_)].frame) <
                          kMinGapSec * 1e9 / nominalNs_;
    if (!crowded) {
        newest_ = (newest_ + 1) % kReports;
        count_ = std::min(count_ + 1, kReports);
    }
    reports_[static_cast<size_t>(newest_)] = Report{frame, atNs};
    updatePeriod();
}

bool PulseReportLine::at(double frame, int64_t& ns) const {
    if (count_ == 0) return false;
    std::array<double, kReports> aligned{};
    const int n = std::clamp(alignedTimes(aligned.data()), 1, kReports);
    const Report& newest = reports_[static_cast<size_t>(newest_)];
    ns = newest.atNs + static_cast<int64_t>(
                           std::llround(reference(aligned.data(), n) +
                                        (frame - static_cast<double>(newest.frame)) * periodNs_));
    return true;
}

}  // namespace ondrel
