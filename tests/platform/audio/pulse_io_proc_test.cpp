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

// Which of the server's reports a stream's stamps may go by.
TEST(PulseIOProcReports, OnlyReportsThatPinAFrameTheDeviceReachedAreTaken) {
    struct Case {
        const char* what;
        bool input;
        int64_t frame;
        bool playing;
        bool corrupt;
        bool taken;
    };
    for (const Case& c : {
             Case{"record, before the source handed over a frame", true, 0, true, false, false},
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

// On a busy server a new record stream was reported at frame 0 most of a second before its
// source handed it anything; taken, that report pinned the stream's frames 0.72 s early for
// as long as the stream ran, as later reports, far off it and a block's jitter apart, never
// agreed on a step.
TEST(PulseIOProcReports, ARecordStreamIsStampedFromItsFirstReportAfterAFrameCame) {
    PulseIOProc proc;
    prepare(proc, true);
    const int64_t startNs = wallNowNs();
    proc.takeReport(report(startNs, 0, true));
    // The source started 0.72 s later; 26,771 frames later the next report came.
    constexpr int64_t kFrames = 26'771;
    const int64_t laterNs = startNs + 720'000'000 + kFrames * 1'000'000'000 / kRate;
    proc.takeReport(report(laterNs, kFrames, true));
    ASSERT_EQ(proc.reports.count(), 1);

    int64_t stampNs = 0;
    ASSERT_TRUE(proc.reports.at(kFrames, stampNs));
    const int64_t wallToHostNs = wallNowNs() - static_cast<int64_t>(hostTicks());
    EXPECT_NEAR(static_cast<double>(stampNs), static_cast<double>(laterNs - wallToHostNs), 1e6);
}

// Until that report comes, the frames that arrive are placed by their arrival (the library's
// interpolation from the early report would have counted the 0.72 s as captured too).
TEST(PulseIOProcReports, FramesBeforeAUsableRecordReportArePlacedByTheirArrival) {
    PulseIOProc proc;
    prepare(proc, true);
    const pa_timing_info early = report(wallNowNs() - 720'000'000, 0, true);
    proc.timing = &early;
    constexpr uint64_t kNowTicks = 10'000'000'000;
    constexpr size_t kWaitingFrames = 960;  // 20 ms
    uint64_t firstTicks = 0;
    ASSERT_TRUE(proc.frameTime(nullptr, kNowTicks, firstTicks, kWaitingFrames * kFrameBytes));
    EXPECT_NEAR(static_cast<double>(firstTicks), static_cast<double>(kNowTicks - 20'000'000), 1e4);
}

}  // namespace
}  // namespace ondrel
