#pragma once
// A stream's line through the sound server's timing reports: which host time each of the
// stream's frames meets the sink (playback) or left the source (record). Each report pins one
// frame to one moment; the line runs through the last few of them at the rate they show, so
// that a device whose clock runs apart from the host's is followed at its own rate rather than
// at its nominal one. Called on the server's thread, inside the stream callbacks: no
// allocation, locks or system calls.

#include <array>
#include <cstdint>

namespace ondrel {

struct PulseReportLine {
    static constexpr int kReports = 7;
    // A report this far from the line shows a step of the stream's timing (an underrun, a
    // server that stalled, a sink whose latency moved) or is a stray; nearer ones are report
    // noise, voted out. Reports keep within a few tens of microseconds of their line (a
    // hundred or two on a busy machine), and a step left in the line would be taken for a
    // change of rate.
    static constexpr int64_t kStepNs = 500'000;
    // Record reports come late by a server block at times, several in a row: for them only a
    // larger move is a step.
    static constexpr int64_t kRecordStepNs = 10'000'000;
    // Two reports this near each other show the same step.
    static constexpr int64_t kAgreeNs = 250'000;
    // This many playback reports in a row far from the line that lie on a line of their own
    // (within kAgreeNs, at a rate a device can run at) show that the line's rate is wrong (a
    // first rate taken from reports that scattered): the line starts again from them and
    // measures its rate afresh. Far from a wrong line, no two reports agree along its rate, so
    // that none would ever be taken again.
    static constexpr int kStraysOnALine = 3;
    // After a step or a stream's start the server reports in a burst: a report this soon after
    // the newest one takes its place, so that a burst does not crowd out the older reports
    // that the rate is measured against.
    static constexpr double kMinGapSec = 0.25;
    // Reports closer together than this say little about the rate: their noise would swamp it.
    // (The server reports about every 1.5 s once a stream runs, and in a burst after a step.)
    static constexpr double kRateSpanSec = 4.0;
    // Until reports have spanned that long, a first rate is taken over this span: a device
    // hundreds of ppm from its nominal rate would otherwise drift from its line for seconds.
    // The stream's first burst of reports spans it (10 ms apart, the gaps doubling): a line held
    // at the nominal rate for a second (the library's next report) lagged a sink 200 ppm fast
    // by 150-250 µs and then took it back at once, a jump every output's reader met while
    // still finding its own rate (outputs on one clock drew apart by 5-13 µs/s for seconds).
    static constexpr double kFirstRateSpanSec = 0.3;
    // Reports far from the line that lie on a line of their own count only over this span:
    // over a burst their scatter would make the rate.
    static constexpr double kStrayLineSpanSec = 1.0;
    // A playback stream's reports from its first this long come early by tens of microseconds
    // (the sink's latency still settling with the new stream in it): they place the line but
    // are left out of its rate once later reports show one.
    static constexpr double kSettlingSec = 1.5;
    // Device clocks are believed within this much of their nominal rate.
    static constexpr double kRateLimit = 1e-3;
    // Once the rate is known, playback reports further than this from the line are left out
    // when it is measured again.
    static constexpr double kFitNs = 150'000;
    // Record reports within this of a line lie on it; a record line takes a rate from the
    // reports once this many, and most of them, lie on one line.
    static constexpr double kOnLineNs = 30'000;
    static constexpr int kOnLineReports = 4;

    // Starts over for a stream of `rateHz` frames a second. Record streams (`earliest`) take
    // the earliest of the reports, as a record report is at times a server block late with
    // its index; playback takes their median.
    void reset(uint32_t rateHz, bool earliest);
    // After reset: the rate a line of the same device settled on before (nanoseconds per frame),
    // taken until the reports span kRateSpanSec. A sink that left and came back runs on the
    // clock it ran on; a first rate from two reports of a sink just loaded, whose latency still
    // moves, was 500 ppm off it and put that output a millisecond off the others for seconds.
    void seedPeriod(double periodNs);
    // A rate was found over kRateSpanSec (a seed not counted).
    bool rateSettled() const { return rateSettled_; }
    // One report: frame `frame` meets the sink (leaves the source) at host time `atNs`.
    void add(int64_t frame, int64_t atNs);
    // The host time of `frame` by the line; false before the first report.
    bool at(double frame, int64_t& ns) const;
    // Nanoseconds per frame the reports show (the nominal figure until they span long enough).
    double periodNs() const { return periodNs_; }
    int count() const { return count_; }

  private:
    struct Report {
        int64_t frame;
        int64_t atNs;
    };
    // The host time of the newest report's frame by each report, moved along the line.
    int alignedTimes(double* out) const;
    // The earliest or the median of `n` aligned times.
    double reference(double* aligned, int n) const;
    // The report `age` reports older than the newest.
    const Report& report(int age) const;
    void updatePeriod();
    // Takes one more report far from the line: a step, a wrong rate or a stray.
    void takeStray(const Report& stray);
    // The rate from the reports, each way; false when they do not show one yet.
    bool updateRecordPeriod(double minFrames);
    bool updatePlaybackPeriod(double minFrames);

    std::array<Report, kReports> reports_{};
    int count_ = 0;  // reports held, at most kReports; the newest is reports_[newest_]
    int newest_ = -1;
    bool earliest_ = false;
    double nominalNs_ = 0.0;
    double periodNs_ = 0.0;
    bool rateSettled_ = false;  // a rate was found over kRateSpanSec
    bool seeded_ = false;       // the rate is a seed until one is found over kRateSpanSec
    // The reports in a row far from the line, the newest last (a step candidate when any).
    std::array<Report, kStraysOnALine> strays_{};
    int strayCount_ = 0;
    int64_t firstFrame_ = 0;  // the first report's frame since reset
};

}  // namespace ondrel
