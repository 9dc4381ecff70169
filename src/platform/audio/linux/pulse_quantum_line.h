#pragma once
// A playback stream's line through timing reports that move in whole quanta, as PipeWire's
// PulseAudio server gives them: a report's read index is where the graph's last quantum began,
// and its time stamp anywhere up to a quantum after that, so a report is never early and often
// late by milliseconds. The line runs at the stream's nominal rate along the lower edge of the
// reports of the last few seconds (the earliest of them, each moved along the line to one
// frame): the more reports, the nearer that edge comes to the quanta's own starts. Called on
// the server's thread, inside the stream callbacks: no allocation, locks or system calls.

#include <array>
#include <cstdint>

namespace ondrel {

struct PulseQuantumLine {
    static constexpr int kReports = 64;
    // Reports closer together than this replace the newest (a burst says little more).
    static constexpr double kMinGapSec = 0.02;
    // A report this much earlier than the line shows a step (the stream was late, or the graph
    // started over): the line starts again from it.
    static constexpr int64_t kEarlyStepNs = 2'000'000;

    void reset(uint32_t rateHz);
    // One report: frame `frame` began to be played at or before host time `atNs`.
    void add(int64_t frame, int64_t atNs);
    // The host time of `frame` by the line; false before the first report.
    bool at(double frame, int64_t& ns) const;
    double periodNs() const { return periodNs_; }
    int count() const { return count_; }

  private:
    struct Report {
        int64_t frame;
        int64_t atNs;
    };
    std::array<Report, kReports> reports_{};
    int count_ = 0;
    int newest_ = -1;
    double periodNs_ = 0.0;
};

}  // namespace ondrel
