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
    seeded_ = false;
    count_ = 0;
    newest_ = -1;
    strayCount_ = 0;
}

void PulseReportLine::seedPeriod(double periodNs) {
    if (nominalNs_ <= 0.0 || !(periodNs > 0.0)) return;
    periodNs_ =
        std::clamp(periodNs, nominalNs_ * (1.0 - kRateLimit), nominalNs_ * (1.0 + kRateLimit));
    seeded_ = true;
}

const PulseReportLine::Report& PulseReportLine::report(int age) const {
    return reports_[static_cast<size_t>((newest_ - age + kReports) % kReports)];
}

int PulseReportLine::alignedTimes(double* out) const {
    const Report& newest = report(0);
    for (int j = 0; j < count_; ++j) {
        const Report& r = report(j);
        // Relative to the newest report's time, so that the sums keep their nanoseconds.
        out[j] = static_cast<double>(r.atNs - newest.atNs) +
                 static_cast<double>(newest.frame - r.frame) * periodNs_;
    }
    return count_;
}

double PulseReportLine::reference(double* aligned, int n) const {
    // At most kReports, as alignedTimes gives. Sorted by insertion: std::sort's unrolled
    // steps for longer runs read past these seven in the compiler's eyes (-Warray-bounds).
    n = std::clamp(n, 0, kReports);
    std::array<double, kReports> sorted{};
    for (int i = 0; i < n; ++i) {
        const double value = aligned[i];
        int j = i;
        for (; j > 0 && sorted[size_t(j - 1)] > value; --j)
            sorted[size_t(j)] = sorted[size_t(j - 1)];
        sorted[size_t(j)] = value;
    }
    return earliest_ ? sorted[0] : sorted[static_cast<size_t>((n - 1) / 2)];
}

void PulseReportLine::updatePeriod() {
    // Only reports far enough apart (at least half the span the reports cover) show the rate:
    // near pairs would bring their noise.
    const double spanFrames = static_cast<double>(report(0).frame - report(count_ - 1).frame);
    const double settledFrames = kRateSpanSec * 1e9 / nominalNs_;
    const double minFrames =
        std::max(rateSettled_ || seeded_ ? settledFrames : kFirstRateSpanSec * 1e9 / nominalNs_,
                 0.5 * spanFrames);
    const bool found = earliest_ ? updateRecordPeriod(minFrames) : updatePlaybackPeriod(minFrames);
    if (found && minFrames >= settledFrames) rateSettled_ = true;
}

bool PulseReportLine::updateRecordPeriod(double minFrames) {
    // Record reports are late by up to a server block, never early, and a remapped monitor's
    // are each late by a different part of a block, several milliseconds in all, so that no
    // two of them need agree on a rate (a median of their rates took ±1,000 ppm within a
    // second and swung by hundreds after). The line runs under every report, through two of
    // them, and counts only when most of the reports, four at least, lie on it (reports that
    // scatter over milliseconds meet a line that closely only by chance, and seldom four of
    // them): until then the rate found before holds (the nominal one at first), and the
    // earliest report places the line.
    int bestOn = 0;
    double bestFrames = 0.0, bestSlope = 0.0;
    for (int a = 0; a < count_; ++a) {
        const Report& ra = report(a);
        for (int b = a + 1; b < count_; ++b) {
            const Report& rb = report(b);
            const double frames = static_cast<double>(ra.frame - rb.frame);
            if (frames < minFrames) continue;
            const double slope = static_cast<double>(ra.atNs - rb.atNs) / frames;
            int on = 0;
            bool under = true;
            for (int j = 0; j < count_ && under; ++j) {
                const Report& r = report(j);
                const double off = static_cast<double>(r.atNs - rb.atNs) -
                                   static_cast<double>(r.frame - rb.frame) * slope;
                under = off >= -kOnLineNs;
                on += off <= kOnLineNs ? 1 : 0;
            }
            if (under && (on > bestOn || (on == bestOn && frames > bestFrames))) {
                bestOn = on;
                bestFrames = frames;
                bestSlope = slope;
            }
        }
    }
    if (bestOn < kOnLineReports || 2 * bestOn <= count_) return false;
    periodNs_ =
        std::clamp(bestSlope, nominalNs_ * (1.0 - kRateLimit), nominalNs_ * (1.0 + kRateLimit));
    return true;
}

bool PulseReportLine::updatePlaybackPeriod(double minFrames) {
    // The median of the rates between reports far enough apart: a stray report or two moves
    // it little, where a fit by least squares would follow them. Once a rate is known, reports
    // well off the line it gives are left out of the fit.
    std::array<double, kReports> aligned{};
    const int count = std::clamp(alignedTimes(aligned.data()), 1, kReports);
    const double ref = reference(aligned.data(), count);
    std::array<double, kReports*(kReports - 1) / 2> slopes{};
    size_t n = 0;
    // A first rate may take them; a rate over the settled span does not.
    const double settlingEnds =
        minFrames >= kRateSpanSec * 1e9 / nominalNs_
            ? static_cast<double>(firstFrame_) + kSettlingSec * 1e9 / nominalNs_
            : 0.0;
    const auto fits = [&](int j) {
        return static_cast<double>(report(j).frame) >= settlingEnds &&
               (!rateSettled_ || std::fabs(aligned[static_cast<size_t>(j)] - ref) <= kFitNs);
    };
    for (int a = 0; a < count; ++a) {
        if (!fits(a)) continue;
        for (int b = a + 1; b < count; ++b) {
            if (!fits(b)) continue;
            const double frames = static_cast<double>(report(a).frame - report(b).frame);
            if (frames < minFrames) continue;
            slopes[n++] = static_cast<double>(report(a).atNs - report(b).atNs) / frames;
        }
    }
    if (n == 0) return false;  // too short a span yet: the rate found before holds
    std::sort(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(n));
    const double median = n % 2 ? slopes[n / 2] : 0.5 * (slopes[n / 2 - 1] + slopes[n / 2]);
    periodNs_ =
        std::clamp(median, nominalNs_ * (1.0 - kRateLimit), nominalNs_ * (1.0 + kRateLimit));
    return true;
}

void PulseReportLine::takeStray(const Report& stray) {
    if (strayCount_ > 0) {
        // Agrees with the last stray along the line's rate: a step, taken whole; the line
        // starts again from the two and keeps its rate.
        const Report& last = strays_[static_cast<size_t>(strayCount_ - 1)];
        const double fromLast = static_cast<double>(stray.atNs - last.atNs) -
                                static_cast<double>(stray.frame - last.frame) * periodNs_;
        if (std::fabs(fromLast) <= static_cast<double>(kAgreeNs)) {
            reports_[0] = last;
            reports_[1] = stray;
            newest_ = 1;
            count_ = 2;
            strayCount_ = 0;
            return;
        }
    }
    if (strayCount_ == kStraysOnALine) {
        std::copy(strays_.begin() + 1, strays_.end(), strays_.begin());
        --strayCount_;
    }
    strays_[static_cast<size_t>(strayCount_++)] = stray;
    // Record reports are each late by their own part of a block, and that part can move
    // steadily from one report to the next: theirs would be a line at a wrong rate.
    if (earliest_ || strayCount_ < kStraysOnALine) return;
    // The strays on a line of their own, through the first and the last?
    const Report& first = strays_.front();
    const Report& last = strays_.back();
    const double frames = static_cast<double>(last.frame - first.frame);
    if (frames < kStrayLineSpanSec * 1e9 / nominalNs_) return;
    const double slope = static_cast<double>(last.atNs - first.atNs) / frames;
    if (std::fabs(slope / nominalNs_ - 1.0) > kRateLimit) return;
    for (const Report& r : strays_) {
        const double off = static_cast<double>(r.atNs - first.atNs) -
                           static_cast<double>(r.frame - first.frame) * slope;
        if (std::fabs(off) > static_cast<double>(kAgreeNs)) return;
    }
    std::copy(strays_.begin(), strays_.end(), reports_.begin());
    newest_ = kStraysOnALine - 1;
    count_ = kStraysOnALine;
    periodNs_ = slope;
    rateSettled_ = false;
    seeded_ = false;
    strayCount_ = 0;
}

void PulseReportLine::add(int64_t frame, int64_t atNs) {
    if (nominalNs_ <= 0.0) return;
    if (count_ == 0 && newest_ < 0) firstFrame_ = frame;
    if (count_ > 0) {
        int64_t predicted = 0;
        at(static_cast<double>(frame), predicted);
        if (std::llabs(atNs - predicted) > (earliest_ ? kRecordStepNs : kStepNs)) {
            // Far off: a step when the next report confirms it, a wrong rate when several in a
            // row lie on a line of their own, else a stray report.
            takeStray(Report{frame, atNs});
            return;
        }
    }
    strayCount_ = 0;
    const bool crowded =
        count_ > 1 && static_cast<double>(frame - report(0).frame) < kMinGapSec * 1e9 / nominalNs_;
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
    const Report& newest = report(0);
    ns = newest.atNs + static_cast<int64_t>(
                           std::llround(reference(aligned.data(), n) +
                                        (frame - static_cast<double>(newest.frame)) * periodNs_));
    return true;
}

}  // namespace ondrel
