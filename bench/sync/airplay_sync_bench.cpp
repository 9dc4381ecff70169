// An AirPlay receiver against a local output, through the model: shairport-sync on loopback
// reached through PipeWire's RAOP sink, and a local null sink, both heard on one recording of a
// room sink (support/airplay/airplay_room.h). A click train plays for the measured span; each
// click of the receiver is timed against the same click of the local output. Prints the
// median, the 95th percentile of the size of the offset, the drift (the slope of the offset
// over the span) and the clicks the receiver lost, beside the targets, the machine's load, and
// this process's wake-ups and CPU over the span (the graph's period sets how often the
// engine's streams and the sink wake).
//
// ONDREL_AIRPLAY_BENCH_SEC: the measured span in seconds (60).
// ONDREL_AIRPLAY_BENCH_QUANTUM: the graph's period forced to this many ticks (0, the default:
// as the server chooses; the RAOP sink then asks for 352 of its own frames).
// ONDREL_AIRPLAY_BENCH_RATE: the graph's rate forced to this many Hz (0, the default: 48 kHz).

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app_cost/proc_counters.h"
#include "core/airplay/airplay_sink_plan.h"
#include "core/engine/audio_devices.h"
#include "support/airplay/airplay_room.h"
#include "support/env_number.h"

namespace ondrel::testkit::airplayroom {
namespace {

constexpr double kSettleSec = 6.0;
constexpr double kMedianTargetMs = 2.0;
constexpr double kP95TargetMs = 10.0;
constexpr double kDriftTargetUsPerSec = 5.0;

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

int run() {
    if (const std::string missing = AirPlayRoom::missing(); !missing.empty()) {
        std::printf("airplay_sync_bench: skipped: %s\n", missing.c_str());
        return 0;
    }
    const double measureSec = bench::envNumber("ONDREL_AIRPLAY_BENCH_SEC", 60);
    const auto forcedQuantum =
        static_cast<int>(bench::envNumber("ONDREL_AIRPLAY_BENCH_QUANTUM", 0));
    AirPlayRoom rig;
    if (const std::string failed = rig.start(); !failed.empty()) {
        std::printf("airplay_sync_bench: the rig failed: %s\n", failed.c_str());
        return 1;
    }
    if (const auto rateHz = static_cast<int>(bench::envNumber("ONDREL_AIRPLAY_BENCH_RATE", 0))) {
        rig.server->command("pw-metadata",
                            {"-n", "settings", "0", "clock.force-rate", std::to_string(rateHz)});
    }
    if (forcedQuantum > 0) {
        rig.server->command("pw-metadata", {"-n", "settings", "0", "clock.force-quantum",
                                            std::to_string(forcedQuantum)});
    }
    auto recorder = rig.server->record("room.monitor", kRate, kChannels, rig.roomMap);
    auto player = rig.server->play(PrivatePulseServer::kDriverSink,
                                   clickTrain(kSettleSec + measureSec + 20), kRate, 2, 200);
    rig.model->startStop();
    if (!pumpUntil(
            rig.loop, [&] { return rig.streaming(); }, 20)) {
        std::printf("airplay_sync_bench: the receiver did not play: %s\n", rig.rowReport().c_str());
        return 1;
    }
    const size_t from = recorder->framesSoFar() + static_cast<size_t>(kSettleSec * kRate);
    const size_t until = from + static_cast<size_t>(measureSec * kRate);
    pumpUntil(
        rig.loop, [&] { return recorder->framesSoFar() >= from; }, kSettleSec + 30);
    const bench::ProcessCounters before = bench::readCounters(::getpid());
    pumpUntil(
        rig.loop, [&] { return recorder->framesSoFar() >= until; }, measureSec + 30);
    const bench::ProcessCounters during = bench::readCounters(::getpid());
    const std::vector<float> room = recorder->stop();
    const std::string load = loadAverage();
    PulseAudioSystem::GraphClockReport graph;
    if (const auto sink = AudioDevices::find(airplaySinkUID(kReceiverName))) {
        graph = rig.pulse->graphClock(sink->id);
    }
    const double beyondMs = rig.model->rows()[1].streamLatencyMs;
    rig.model->startStop();

    const std::vector<double> local = clicksOn(room, 0);
    const std::vector<double> remote = clicksOn(room, 2);
    const double window = kClickPeriodSec * kRate / 2;
    std::vector<double> times, offsetsMs;
    int sent = 0, lost = 0;
    for (const double l : local) {
        if (l < static_cast<double>(from) || l >= static_cast<double>(until)) continue;
        ++sent;
        auto near = std::find_if(remote.begin(), remote.end(),
                                 [&](double r) { return std::fabs(r - l) < window; });
        if (near == remote.end()) {
            ++lost;
            continue;
        }
        times.push_back((l - static_cast<double>(from)) / kRate);
        offsetsMs.push_back((*near - l) / kRate * 1000);
    }
    if (offsetsMs.size() < 2) {
        std::printf("airplay_sync_bench: the receiver played no clicks (%d sent)\n", sent);
        return 1;
    }
    std::vector<double> sorted = offsetsMs;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::vector<double> sizes;
    for (const double o : offsetsMs) sizes.push_back(std::fabs(o));
    std::sort(sizes.begin(), sizes.end());
    const double p95 = sizes[std::min(sizes.size() - 1, sizes.size() * 95 / 100)];
    // Least squares: the offset's slope over the span, in µs per s.
    double mt = 0, mo = 0;
    for (size_t i = 0; i < times.size(); ++i) mt += times[i], mo += offsetsMs[i];
    mt /= static_cast<double>(times.size());
    mo /= static_cast<double>(times.size());
    double num = 0, den = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        num += (times[i] - mt) * (offsetsMs[i] - mo);
        den += (times[i] - mt) * (times[i] - mt);
    }
    const double driftUsPerSec = den > 0 ? num / den * 1000 : 0;
    const auto verdict = [](bool met) { return met ? "meets" : "MISSES"; };
    std::printf(
        "airplay_sync_bench: AirPlay receiver (shairport-sync, RAOP sink) against a local "
        "output, %.0f s, load %s\n",
        measureSec, load.c_str());
    std::printf(
        "  graph    %u Hz, %u ticks a period%s; the row counts %.2f ms beyond the sink's "
        "report\n",
        graph.rateHz, graph.periodTicks, forcedQuantum > 0 ? " (forced)" : "", beyondMs);
    std::printf(
        "  cost     %.0f wake-ups/s, %.1f ms/s CPU of this process (the model, its "
        "streams and sinks)\n",
        (during.switches - before.switches) / measureSec,
        1000 * (during.cpuSec - before.cpuSec) / measureSec);
    std::printf("  median   %+8.2f ms   target ±%.0f ms   %s\n", median, kMedianTargetMs,
                verdict(std::fabs(median) <= kMedianTargetMs));
    std::printf("  p95 |e|  %8.2f ms   target %.0f ms    %s\n", p95, kP95TargetMs,
                verdict(p95 <= kP95TargetMs));
    std::printf("  drift    %+8.2f µs/s target ±%.0f µs/s %s\n", driftUsPerSec,
                kDriftTargetUsPerSec, verdict(std::fabs(driftUsPerSec) <= kDriftTargetUsPerSec));
    std::printf("  lost     %8d of %d  target 0       %s\n", lost, sent, verdict(lost == 0));
    std::printf("  range    %+.2f to %+.2f ms\n", sorted.front(), sorted.back());
    std::printf("  receiver's own sync error: %s\n", rig.receiver->syncErrors().c_str());
    // The offset's median in each 5 s, to tell steps and spikes from a slope.
    std::printf("  by 5 s  ");
    for (double at = 0; at < measureSec; at += 5) {
        std::vector<double> part;
        for (size_t i = 0; i < times.size(); ++i) {
            if (times[i] >= at && times[i] < at + 5) part.push_back(offsetsMs[i]);
        }
        if (part.empty()) continue;
        std::nth_element(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2),
                         part.end());
        std::printf(" %+.1f", part[part.size() / 2]);
    }
    std::printf(" ms\n");
    return 0;
}

}  // namespace
}  // namespace ondrel::testkit::airplayroom

int main() {
    return ondrel::testkit::airplayroom::run();
}
