#include "platform/audio/linux/pulse_report_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace ondrel {
namespace {

constexpr uint32_t kRate = 48000;
constexpr double kReportEverySec = 1.5;  // the server's pace once a stream runs

// A device whose clock runs `ppm` apart from the host's: frame f is heard at
// startNs + f / rate × (1 − ppm·1e-6) (a fast device takes less time per frame), plus a
// step added from `stepAtSec` on.
struct Device {
    double ppm = 0;
    double stepNs = 0;
    double stepAtSec = 1e9;
    int64_t startNs = 5'000'000'000;

    double trueNs(double frame) const {
        const double sec = frame / kRate;
        return static_cast<double>(startNs) + sec * 1e9 * (1.0 - ppm * 1e-6) +
               (sec >= stepAtSec ? stepNs : 0.0);
    }
};

// Feeds the line a report every `everySec` up to `untilSec`, each off by the noise drawn.
void report(PulseReportLine& line, const Device& device, double fromSec, double untilSec,
            double everySec, double noiseNs, std::mt19937& random) {
    std::normal_distribution<double> noise(0.0, noiseNs);
    for (double sec = fromSec; sec <= untilSec + 1e-9; sec += everySec) {
        const auto frame = static_cast<int64_t>(sec * kRate);
        line.add(frame, static_cast<int64_t>(device.trueNs(static_cast<double>(frame)) +
                                             (noiseNs > 0 ? noise(random) : 0.0)));
    }
}

// How far the line's time for a frame half a report ahead is from the device's, in µs.
double errorUsAhead(const PulseReportLine& line, const Device& device, double lastSec) {
    const double frame = (lastSec + kReportEverySec / 2) * kRate;
    int64_t ns = 0;
    EXPECT_TRUE(line.at(frame, ns));
    return (static_cast<double>(ns) - device.trueNs(frame)) / 1000.0;
}

// A device hundreds of ppm from its nominal rate (a sound server's null sink rounds its blocks
// to whole microseconds and can run that far from the host's clock) is followed at its own
// rate: a line at the nominal rate through a median of the last reports lagged behind it by
// half their span times the rate difference, hundreds of microseconds, and a step that emptied
// the reports took that lag away at once. With noisy reports the line keeps near the device
// over many draws of the noise (root mean square: one draw can land anywhere).
TEST(PulseReportLine, FollowsTheDevicesOwnRate) {
    struct Row {
        double ppm;
        double noiseNs;
        double withinUs;
    };
    const Row rows[] = {{0, 0, 1}, {188, 0, 1}, {-300, 0, 1}, {188, 30'000, 30}, {-50, 60'000, 75}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ppm);
        const int draws = row.noiseNs > 0 ? 50 : 1;
        double squares = 0;
        for (int draw = 0; draw < draws; ++draw) {
            std::mt19937 random(7 + draw);
            PulseReportLine line;
            line.reset(kRate, false);
            const Device device{row.ppm};
            report(line, device, 0.6, 30.0, kReportEverySec, row.noiseNs, random);
            const double error = errorUsAhead(line, device, 30.0);
            squares += error * error;
            EXPECT_NEAR((line.periodNs() * kRate / 1e9 - 1.0) * 1e6, -row.ppm,
                        10.0 + row.noiseNs / 2e3);
        }
        EXPECT_LT(std::sqrt(squares / draws), row.withinUs);
    }
}

// A stream's first reports come in a burst (10 ms apart, the gaps doubling): the line takes a
// first rate from them within a third of a second. Held at the nominal rate until they spanned
// a second, a line on a device hundreds of ppm off lagged it by about 200 µs at the next report
// (a second after the start), and took that back at once: every output's reader met the jump
// while it was still finding its own rate, and outputs on one clock drew apart for seconds.
TEST(PulseReportLine, TakesAFirstRateFromTheStartsBurst) {
    for (const double ppm : {-230.0, 188.0}) {
        SCOPED_TRACE(ppm);
        const Device device{ppm};
        double squares = 0;
        constexpr int kDraws = 50;
        for (int draw = 0; draw < kDraws; ++draw) {
            std::mt19937 random(11 + draw);
            std::normal_distribution<double> noise(0.0, 10'000.0);
            PulseReportLine line;
            line.reset(kRate, false);
            for (const double sec : {0.01, 0.02, 0.04, 0.08, 0.16, 0.32, 0.64}) {
                const auto frame = static_cast<int64_t>(sec * kRate);
                line.add(frame, static_cast<int64_t>(device.trueNs(static_cast<double>(frame)) +
                                                     noise(random)));
            }
            const double next = 1.28 * kRate;  // where the library's next report falls
            int64_t ns = 0;
            ASSERT_TRUE(line.at(next, ns));
            const double errorUs = (static_cast<double>(ns) - device.trueNs(next)) / 1000.0;
            squares += errorUs * errorUs;
        }
        EXPECT_LT(std::sqrt(squares / kDraws), 40.0);  // about 200 µs held at the nominal rate
    }
}

TEST(PulseReportLine, NothingBeforeTheFirstReport) {
    PulseReportLine line;
    line.reset(kRate, false);
    int64_t ns = 0;
    EXPECT_FALSE(line.at(0.0, ns));
    EXPECT_DOUBLE_EQ(line.periodNs(), 1e9 / kRate);
}

// A report far from the line is a stray unless the next one agrees with it; then the line
// takes the step whole at once and keeps the rate it had found, whatever burst of reports the
// server sends after it. A step left in the reports would be taken for a change of rate.
TEST(PulseReportLine, TakesStepsWholeAndKeepsItsRate) {
    struct Row {
        double stepNs;
        double burstEverySec;  // the server's burst of reports after the step
    };
    const Row rows[] = {{33'900'000, 0.02}, {660'000, 0.02}, {-12'000'000, 0.1}, {3'200'000, 1.5}};
    for (const Row& row : rows) {
        std::mt19937 random(3);
        PulseReportLine line;
        line.reset(kRate, false);
        Device device{188};
        report(line, device, 0.6, 20.0, kReportEverySec, 20'000, random);
        const double settledPeriod = line.periodNs();
        device.stepNs = row.stepNs;
        device.stepAtSec = 20.5;
        report(line, device, 20.5, 22.0, row.burstEverySec, 20'000, random);
        EXPECT_NEAR(errorUsAhead(line, device, 22.0), 0.0, 40) << row.stepNs;
        EXPECT_NEAR(line.periodNs(), settledPeriod, settledPeriod * 20e-6) << row.stepNs;
        report(line, device, 23.5, 35.0, kReportEverySec, 20'000, random);
        EXPECT_NEAR(errorUsAhead(line, device, 35.0), 0.0, 25) << row.stepNs;
        EXPECT_NEAR((line.periodNs() * kRate / 1e9 - 1.0) * 1e6, -188, 12) << row.stepNs;
    }
}

// Under load the first reports scatter by hundreds of microseconds, and the first rate, taken
// over a second of them, can come out hundreds of ppm wrong. Every later report then lies
// further from the line than a step, and no two of them agree along its rate, so that none
// was taken and the line ran on at its wrong rate for good (an output slid 0.6 ms a second
// against the others). Reports that lie on a line of their own, at a rate a device can run
// at, show that the line's rate is what is wrong: it starts again from them.
TEST(PulseReportLine, ComesBackFromAWrongFirstRate) {
    struct Row {
        double ppm;
        double firstErrorNs;  // the first two reports' errors, opposite ways
        double noiseNs;       // of the reports after them
    };
    const Row rows[] = {{-250, 265'000, 0},     {-250, -265'000, 0},   {188, 200'000, 20'000},
                        {188, 300'000, 20'000}, {-250, 200'000, 0},    {0, 300'000, 0},
                        {0, -400'000, 20'000},  {300, 350'000, 30'000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.firstErrorNs);
        std::mt19937 random(5);
        PulseReportLine line;
        line.reset(kRate, false);
        const Device device{row.ppm};
        for (const auto& [sec, errorNs] :
             {std::pair{0.6, row.firstErrorNs}, {1.6, -row.firstErrorNs}}) {
            const auto frame = static_cast<int64_t>(sec * kRate);
            line.add(frame,
                     static_cast<int64_t>(device.trueNs(static_cast<double>(frame)) + errorNs));
        }
        report(line, device, 3.1, 30.0, kReportEverySec, row.noiseNs, random);
        EXPECT_NEAR(errorUsAhead(line, device, 30.0), 0.0, 30);
        EXPECT_NEAR((line.periodNs() * kRate / 1e9 - 1.0) * 1e6, -row.ppm, 12);
    }
}

// A sink that left and came back runs on the clock it ran on: a line seeded with the rate its
// last stream settled on keeps it through the first reports of the sink just loaded, whose
// latency still moves (here its second report lies 250 µs late), where a first rate taken
// from those reports was hundreds of ppm off and the output wandered a millisecond off the
// others for seconds. Reports spanning the settled span then measure the rate again.
TEST(PulseReportLine, ASeededRateHoldsThroughTheFirstReportsOfASinkJustLoaded) {
    const Device device{-220};
    PulseReportLine line;
    line.reset(kRate, false);
    line.seedPeriod(1e9 / kRate * (1.0 + 220e-6));
    for (int k = 0; k < 12; ++k) {
        const double sec = 0.6 + k;
        const auto frame = static_cast<int64_t>(sec * kRate);
        const double lateNs = k == 1 ? 250'000 : 0;
        line.add(frame, static_cast<int64_t>(device.trueNs(static_cast<double>(frame)) + lateNs));
        SCOPED_TRACE(sec);
        // Until the reports span the settled span, and once the late one has left them.
        if (k < 2 || (k > 3 && k < 11)) continue;
        EXPECT_NEAR(errorUsAhead(line, device, sec), 0.0, 20);
        EXPECT_NEAR((line.periodNs() * kRate / 1e9 - 1.0) * 1e6, 220, 15);
    }
    EXPECT_TRUE(line.rateSettled());
}

// A stream's reports from its first second come tens of microseconds early (the sink's latency
// still settling with the new stream in it; seen: 30 to 80 us on every stream at once), in the
// burst the server sends at a stream's start. They may give a first rate, but a rate measured
// over the settled span leaves them out: taking them bent it by tens of ppm until they left the
// line's reports, 8 s on, and outputs on one clock drifted apart by that much meanwhile.
TEST(PulseReportLine, AStreamsSettlingReportsDoNotBendItsSettledRate) {
    for (const double ppm : {-225.0, 0.0, 300.0}) {
        SCOPED_TRACE(ppm);
        const Device device{ppm};
        PulseReportLine line;
        line.reset(kRate, false);
        const auto add = [&](double sec, double errorNs) {
            const auto frame = static_cast<int64_t>(sec * kRate);
            line.add(frame,
                     static_cast<int64_t>(device.trueNs(static_cast<double>(frame)) + errorNs));
        };
        for (const double sec : {0.01, 0.02, 0.04, 0.08, 0.16, 0.32, 0.64, 1.28}) add(sec, -60'000);
        double worstPpm = 0, worstUs = 0;
        for (double sec = 2.78; sec < 14.0; sec += kReportEverySec) {
            add(sec, 0);
            if (!line.rateSettled()) continue;
            worstPpm =
                std::max(worstPpm, std::fabs((line.periodNs() * kRate / 1e9 - 1.0) * 1e6 + ppm));
            worstUs = std::max(worstUs, std::fabs(errorUsAhead(line, device, sec)));
        }
        EXPECT_TRUE(line.rateSettled());
        EXPECT_LT(worstPpm, 2.0);
        EXPECT_LT(worstUs, 5.0);
    }
}

// Reports far from the line that neither agree with each other nor lie on a line of their own
// are strays: the line and its rate stay as they were, and take the reports up again after them.
TEST(PulseReportLine, StrayReportsDoNotMoveTheLine) {
    const std::vector<std::vector<double>> rows = {{5'000'000},
                                                   {3'000'000, -2'000'000, 4'500'000, -1'000'000}};
    for (const std::vector<double>& offsetsNs : rows) {
        SCOPED_TRACE(offsetsNs.size());
        PulseReportLine line;
        line.reset(kRate, false);
        const Device device{-120};
        std::mt19937 random(1);
        report(line, device, 0.6, 15.0, kReportEverySec, 0, random);
        const double before = errorUsAhead(line, device, 15.0);
        const double period = line.periodNs();
        double sec = 16.5;
        for (const double offsetNs : offsetsNs) {
            const auto frame = static_cast<int64_t>(sec * kRate);
            line.add(frame,
                     static_cast<int64_t>(device.trueNs(static_cast<double>(frame)) + offsetNs));
            sec += kReportEverySec;
        }
        EXPECT_NEAR(errorUsAhead(line, device, 15.0), before, 1.0);
        EXPECT_DOUBLE_EQ(line.periodNs(), period);
        report(line, device, sec, sec + 7.0, kReportEverySec, 0, random);
        EXPECT_NEAR(errorUsAhead(line, device, sec + 7.0), 0.0, 1.0);
    }
}

// Record reports are at times late with their index, now and then several in a row by a
// server block: the earliest report holds, and late ones neither move the line nor make a step.
// Several in a row late by more than a step, by a part of a block that grows steadily, lie on
// a line of their own at a wrong rate: they do not make a new line either.
TEST(PulseReportLine, RecordTakesTheEarliestReport) {
    const Device device{60};
    const std::vector<double> lateUs = {0,    180, 0,   0, 240,    150,    0,      200,    0, 4300,
                                        3900, 0,   210, 0, 12'000, 12'300, 12'600, 12'900, 0, 0};
    PulseReportLine line;
    line.reset(kRate, true);
    double sec = 0.6;
    for (const double late : lateUs) {
        const auto frame = static_cast<int64_t>(sec * kRate);
        line.add(frame,
                 static_cast<int64_t>(device.trueNs(static_cast<double>(frame)) + late * 1000));
        // Once the reports span long enough to show the rate.
        if (sec > 10) {
            EXPECT_NEAR(errorUsAhead(line, device, sec), 0.0, 15.0) << sec;
        }
        sec += kReportEverySec;
    }
}

// A remapped monitor's record reports are each late by a different part of a server block, up
// to several milliseconds, so that no two agree on a rate: the line keeps the nominal rate
// rather than one their scatter makes up (it took ±1,000 ppm and its stamps drifted a
// millisecond a second), and takes the device's own once the reports agree on it.
TEST(PulseReportLine, RecordReportsThatScatterKeepTheNominalRate) {
    const Device device{-80};
    std::mt19937 random(11);
    std::uniform_real_distribution<double> lateUs(0, 8000);
    PulseReportLine line;
    line.reset(kRate, true);
    // The server's first reports come in a burst, then about every 1.5 s.
    std::vector<double> times = {0.08, 0.16, 0.32, 0.64, 1.28};
    for (double sec = 2.8; sec < 30; sec += kReportEverySec) times.push_back(sec);
    for (const double sec : times) {
        const auto frame = static_cast<int64_t>(sec * kRate);
        line.add(frame, static_cast<int64_t>(device.trueNs(static_cast<double>(frame)) +
                                             lateUs(random) * 1000));
        EXPECT_NEAR((line.periodNs() * kRate / 1e9 - 1.0) * 1e6, 0.0, 100.0) << sec;
        // The earliest report holds: never ahead of the device by more than the rate's lag
        // over the reports' span, never behind by more than a block.
        const double errorUs = errorUsAhead(line, device, sec);
        EXPECT_GT(errorUs, -900.0) << sec;
        EXPECT_LT(errorUs, 8000.0) << sec;
    }

    // The same device once its reports are on time again: its own rate is found.
    report(line, device, 31.0, 45.0, kReportEverySec, 0, random);
    EXPECT_NEAR((line.periodNs() * kRate / 1e9 - 1.0) * 1e6, 80.0, 10.0);
    EXPECT_NEAR(errorUsAhead(line, device, 45.0), 0.0, 15.0);
}

}  // namespace
}  // namespace ondrel
