// How evenly the network outputs' pump hands audio over: pumps as the AirPlay and Cast senders
// run them (441-frame blocks at 44.1 kHz) and as a guest's stream runs one (480 at 48 kHz) play
// side by side, each block's hand-over read against its place in the pump's schedule. Per pump: how
// late blocks come (median, 99th percentile, largest), schedule restarts, the rate handed over
// across the run (ppm from the nominal one) and the largest change of that rate over any one second
// (a receiver that played what came as it came would change pitch by as much). Targets with every
// core loaded: no restart, and no rate change above 0.05 %.
//
// --pump-seconds=N (ONDREL_PUMP_SECONDS; 30 unless told) and --pump-load (ONDREL_PUMP_LOAD=1:
// `stress-ng --cpu N` on every core for the run).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/netout/network_pump.h"
#include "platform/clock/clock.h"
#include "support/aims.h"
#include "support/cpu_load.h"
#include "support/env_number.h"

namespace ondrel {
namespace {

struct Config {
    double seconds = 30;
    bool load = false;
};
Config gConfig;

struct PumpKind {
    const char* name;
    int rateHz;
    uint32_t blockFrames;
};
constexpr PumpKind kPumps[] = {
    {"AirPlay 44.1 kHz", 44'100, 441},
    {"Cast 44.1 kHz", 44'100, 441},
    {"guest 48 kHz", 48'000, 480},
};

// Each block's hand-over: when the sink got it and where it stands in the schedule.
struct HandOver {
    double atSec;
    uint64_t frame;  // since the schedule began
    bool restarted;
};

struct Figures {
    double lateP50Ms = 0, lateP99Ms = 0, lateMaxMs = 0;
    int restarts = 0;
    double ratePpm = 0;
    double worstSecondPercent = 0;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    const auto at = static_cast<size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

Figures figuresOf(const std::vector<HandOver>& log, const PumpKind& kind) {
    Figures f;
    if (log.size() < 2) return f;
    const double blockSec = double(kind.blockFrames) / kind.rateHz;
    // Frames handed over before each block, across restarts, and each block's time less its
    // place in the schedule; the schedule began before the first hand-over, when the earliest
    // block of its run was due.
    std::vector<double> handed(log.size());
    std::vector<double> late(log.size());
    double framesBefore = 0;
    size_t runStart = 0;
    const auto endRun = [&](size_t end) {
        const double began = *std::min_element(late.begin() + std::ptrdiff_t(runStart),
                                               late.begin() + std::ptrdiff_t(end));
        for (size_t j = runStart; j < end; ++j) late[j] = (late[j] - began) * 1e3;
    };
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].restarted && i > 0) {
            ++f.restarts;
            framesBefore = handed[i - 1] + kind.blockFrames;
            endRun(i);
            runStart = i;
        }
        handed[i] = framesBefore + double(log[i].frame);
        late[i] = log[i].atSec - double(log[i].frame) / kind.rateHz;
    }
    endRun(log.size());
    f.lateP50Ms = percentile(late, 0.5);
    f.lateP99Ms = percentile(late, 0.99);
    f.lateMaxMs = *std::max_element(late.begin(), late.end());
    const double spanSec = log.back().atSec - log.front().atSec;
    f.ratePpm = ((handed.back() - handed.front()) / kind.rateHz / spanSec - 1.0) * 1e6;
    // Every second that starts at a hand-over: the rate of a line through its hand-overs (the
    // audio handed over against the time), as a receiver's clock recovery would follow it.
    const auto window = static_cast<size_t>(std::lround(1.0 / blockSec));
    for (size_t i = 0; i + window < log.size(); ++i) {
        double st = 0, sa = 0, stt = 0, sta = 0;
        for (size_t j = i; j <= i + window; ++j) {
            const double t = log[j].atSec - log[i].atSec;
            const double a = (handed[j] - handed[i]) / kind.rateHz;
            st += t;
            sa += a;
            stt += t * t;
            sta += t * a;
        }
        const double n = double(window + 1);
        const double rate = (n * sta - st * sa) / (n * stt - st * st);
        f.worstSecondPercent = std::max(f.worstSecondPercent, std::abs(rate - 1.0) * 100);
    }
    return f;
}

void runPumps(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<bench::CpuLoad> load;
        if (gConfig.load) {
            load.emplace(int(std::thread::hardware_concurrency()));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (!load->running()) {
                state.SkipWithError("stress-ng did not start");
                return;
            }
        }
        const size_t room = size_t(gConfig.seconds * 200) + 1000;
        std::vector<std::vector<HandOver>> logs(std::size(kPumps));
        std::vector<std::unique_ptr<NetworkPump>> pumps;
        for (size_t p = 0; p < std::size(kPumps); ++p) {
            const PumpKind& kind = kPumps[p];
            std::vector<HandOver>& log = logs[p];
            log.reserve(room);
            NetworkPump::Options options;
            options.threadName = "BenchPump";
            options.sampleRate = kind.rateHz;
            options.blockFrames = kind.blockFrames;
            auto phase = std::make_shared<double>(0.0);
            const double step = 2 * std::numbers::pi * 440.0 / kind.rateHz;
            NetworkRender render = [phase, step](float* into, uint32_t frames) {
                for (uint32_t i = 0; i < frames; ++i) {
                    into[2 * i] = into[2 * i + 1] = float(0.25 * std::sin(*phase));
                    *phase += step;
                }
                *phase = std::fmod(*phase, 2 * std::numbers::pi);
            };
            auto sink = [&log, room](const NetworkPump::Block& block) {
                if (log.size() < room) {
                    log.push_back({clock().now(), block.frame, block.scheduleBegan});
                }
                return true;
            };
            pumps.push_back(std::make_unique<NetworkPump>(options, render, sink));
        }
        const double start = clock().now();
        for (auto& pump : pumps) pump->start();
        std::this_thread::sleep_for(std::chrono::duration<double>(gConfig.seconds));
        for (auto& pump : pumps) pump->stop();
        const bool loadHeld = !load || load->running();
        load.reset();
        state.SetIterationTime(clock().now() - start);

        std::printf("\n%-18s %9s %9s %9s %9s %11s %13s\n", "pump", "late p50", "late p99",
                    "late max", "restarts", "rate (ppm)", "worst 1 s (%)");
        double worst = 0;
        int restarts = 0;
        for (size_t p = 0; p < std::size(kPumps); ++p) {
            const Figures f = figuresOf(logs[p], kPumps[p]);
            std::printf("%-18s %7.3f ms %7.3f ms %7.2f ms %9d %11.1f %13.4f\n", kPumps[p].name,
                        f.lateP50Ms, f.lateP99Ms, f.lateMaxMs, f.restarts, f.ratePpm,
                        f.worstSecondPercent);
            worst = std::max(worst, f.worstSecondPercent);
            restarts += f.restarts;
        }
        std::printf(
            "%.0f s%s; targets: no restart (%s), no rate change over 0.05 %% in any "
            "second (%s)\n",
            gConfig.seconds, gConfig.load ? ", every core loaded by stress-ng" : "",
            restarts == 0 ? "met" : "missed", worst <= 0.05 ? "met" : "missed");
        if (!loadHeld) std::printf("stress-ng ended before the run did: the load did not hold\n");
        state.counters["worst_second_percent"] = worst;
        state.counters["restarts"] = restarts;
        // The rate change follows the hand-overs' times: one block handed over L ms late at the
        // end of a second moves that second's rate by about 0.006 % per millisecond of L, so a
        // machine holding the pump's thread for 8 ms or more shows here.
        const bool rateWithin = bench::sayAim(
            "BM_NetworkPumpHandOver", "largest rate change in any second", worst, 0.05, "%");
        const bool restartsWithin =
            bench::sayAim("BM_NetworkPumpHandOver", "schedule restarts", restarts, 0, "");
        if (!rateWithin || !restartsWithin)
            state.SkipWithError("a pump restarted or changed its rate by over 0.05 %");
    }
}
BENCHMARK(runPumps)
    ->Name("BM_NetworkPumpHandOver")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ondrel

int main(int argc, char** argv) {
    using namespace ondrel;
    gConfig.seconds = bench::envNumber("ONDREL_PUMP_SECONDS", gConfig.seconds);
    gConfig.load = bench::envNumber("ONDREL_PUMP_LOAD", 0) != 0;
    // Our own flags go before Google Benchmark sees the rest.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--pump-seconds=", 15) == 0) {
            gConfig.seconds = std::atof(argv[i] + 15);
        } else if (std::strcmp(argv[i], "--pump-load") == 0) {
            gConfig.load = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    gConfig.seconds = std::max(3.0, gConfig.seconds);
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (gConfig.load && !bench::CpuLoad::available()) {
        std::fprintf(stderr, "--pump-load needs stress-ng (scripts/setup installs it)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
