#include "platform/audio/linux/pulse_io_proc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "platform/clock/host_clock.h"

namespace ondrel {
namespace {

constexpr uint32_t kRate = 48000;
constexpr int64_t kFrameBytes = 4;  // mono float

int64_t wallNowNs() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

timeval wallTimeval(int64_t ns) {
    return timeval{static_cast<time_t>(ns / 1'000'000'000),
                   static_cast<suseconds_t>(ns % 1'000'000'000 / 1000)};
}

void prepare(PulseIOProc& proc, bool input) {
    proc.input = input;
    proc.prepare(kRate, 1, PA_SAMPLE_FLOAT32NE);
}

pa_timing_info report(int64_t wallNs, int64_t frame, bool playing) {
    pa_timing_info info{};
    info.timestamp = wallTimeval(wallNs);
    info.write_index = frame * kFrameBytes;
    info.read_index = frame * kFrameBytes;
    info.playing = playing ? 1 : 0;
    return info;
}

// The host time a wall-clock moment stands for, as the reports are carried over.
int64_t hostNsOf(int64_t wallNs) {
    return wallNs - (wallNowNs() - static_cast<int64_t>(hostTicks()));
}

// Which of the server's reports a stream's stamps may go by.
TEST(PulseIOProcReports, OnlyReportsForTheStreamsCurrentIndexesAndARunningSinkAreTaken) {
    struct Case {
        const char* what;
        bool input;
        int64_t frame;
        bool playing;
        bool corrupt;
        bool taken;
    };
    for (const Case& c : {
             Case{"record, before the source handed over a frame", true, 0, true, false, true},
             Case{"record, once it did", true, 480, true, false, true},
             Case{"record, its index flushed since", true, 480, true, true, false},
             Case{"playback, the sink not taking the stream yet", false, 0, false, false, false},
             Case{"playback, the sink taking it", false, 0, true, false, true},
             Case{"playback, its index flushed since", false, 480, true, true, false},
         }) {
        PulseIOProc proc;
        prepare(proc, c.input);
        pa_timing_info info = report(wallNowNs(), c.frame, c.playing);
        (c.input ? info.write_index_corrupt : info.read_index_corrupt) = c.corrupt ? 1 : 0;
        proc.takeReport(info);
        EXPECT_EQ(proc.reports.count(), c.taken ? 1 : 0) << c.what;
    }
}

// A new record stream is reported at frame 0 before its source handed it anything. When the
// source ran already, that report is the line's best anchor (no delivery made it late, as the
// next report is); when the source started later (seen: 0.72 s on a busy server), it pinned
// the stream's frames that much early for as long as the stream ran, as later reports, a
// block's jitter apart, never agreed on a step.
TEST(PulseIOProcReports, ARecordReportFromBeforeTheFirstFrameHoldsOnlyWhileTheNextAgrees) {
    struct Case {
        const char* what;
        double startedAfterMs;  // the source's start after the first report
        double nextLateMs;      // the next report, late by part of a block
        int64_t nextFrame;
        double frameZeroAfterMs;  // where the line places frame 0, after the first report
    };
    for (const Case& c : {
             Case{"the source ran already", 0, 3, 960, 0},
             Case{"the source started 50 ms later", 50, 0, 960, 50},
             Case{"the source started 0.72 s later", 720, 0, 26'771, 720},
         }) {
        PulseIOProc proc;
        prepare(proc, true);
        const int64_t firstNs = wallNowNs() - 2'000'000'000;
        proc.takeReport(report(firstNs, 0, true));
        const int64_t nextNs = firstNs +
                               static_cast<int64_t>((c.startedAfterMs + c.nextLateMs) * 1e6) +
                               c.nextFrame * 1'000'000'000 / kRate;
        proc.takeReport(report(nextNs, c.nextFrame, true));

        int64_t frameZeroNs = 0;
        ASSERT_TRUE(proc.reports.at(0, frameZeroNs)) << c.what;
        EXPECT_NEAR(static_cast<double>(frameZeroNs - hostNsOf(firstNs)), c.frameZeroAfterMs * 1e6,
                    0.5e6)
            << c.what;
    }
}

// Frames that come while the line rests on a report from before the first frame: placed by
// the line when they come about when it says, by their arrival when the source plainly
// started long after that report (the line would place them 0.72 s early until the next
// report, 1.3 s later in the case seen).
TEST(PulseIOProcReports, FirstFramesArePlacedByTheirArrivalWhenTheSourceStartedLate) {
    struct Case {
        const char* what;
        double firstReportAgoMs;
        double expectedAgoMs;  // where the first waiting frame is placed, before now
    };
    constexpr size_t kWaitingFrames = 960;  // 20 ms, the newest just came
    for (const Case& c : {Case{"the source ran already", 22, 22},
                          Case{"the source started 0.72 s later", 740, 20}}) {
        PulseIOProc proc;
        prepare(proc, true);
        const pa_timing_info first =
            report(wallNowNs() - static_cast<int64_t>(c.firstReportAgoMs * 1e6), 0, true);
        proc.timing = &first;
        const uint64_t nowTicks = hostTicks();
        uint64_t firstTicks = 0;
        ASSERT_TRUE(proc.frameTime(nullptr, nowTicks, firstTicks, kWaitingFrames * kFrameBytes))
            << c.what;
        EXPECT_NEAR(static_cast<double>(nowTicks) - static_cast<double>(firstTicks),
                    c.expectedAgoMs * 1e6, 0.5e6)
            << c.what;
    }
}

}  // namespace
}  // namespace ondrel
