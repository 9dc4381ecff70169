// The whole road on a private PulseAudio daemon: another client plays a tone into the capture
// driver, the engine captures it and plays it on 1, 4 and 8 null sinks. Measured: the CPU time
// of this process per second of audio, and the sound server's own CPU time over the same
// stretch. Next to it, in the same run, the server's module-combine-sink plays the same tone to
// the same sinks (all of its work is inside the server). Half the sinks run at 44.1 kHz.
//
// Run from a Release build; it starts and stops its own daemon.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/multi_output_engine.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/dispatch/main_loop.h"
#include "support/pulse/private_pulse_server.h"

namespace ondrel {
namespace {

using testkit::PrivatePulseServer;

// Long enough for a null sink to leave its idle two-second blocks before measuring.
constexpr double kSettleSec = 3.0;
constexpr double kMeasureSec = 6.0;
constexpr int kMaxSinks = 8;

std::string sinkName(int i) {
    return "out_" + std::to_string(i + 1);
}

double processCpuSec() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Another process's CPU time: the sum of its threads' run time (ns precision, unlike the
// tick-counted stat fields).
double otherProcessCpuSec(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR* tasks = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream stat(dir + "/" + entry->d_name + "/schedstat");
            double runNs = 0;
            if (stat >> runNs) total += runNs * 1e-9;
        }
        closedir(tasks);
    }
    return total;
}

void serveMainQueueFor(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        threadDispatcher().drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct Figures {
    double processMsPerSec = 0;
    double serverMsPerSec = 0;
};

class World {
  public:
    World() {
        PrivatePulseServer::Options options;
        options.sinks = {{"Ondrel", "Ondrel", 48000, 2, {{"device.class", "abstract"}}}};
        for (int i = 0; i < kMaxSinks; ++i) {
            options.sinks.push_back({sinkName(i),
                                     "Out " + std::to_string(i + 1),
                                     i % 2 ? 48000u : 44100u,
                                     2,
                                     {{"device.class", "sound"}}});
        }
        options.defaultSink = "Ondrel";
        // No warm-up recorders: their cost would drown the differences measured here.
        options.warmSinks = false;
        server = std::make_unique<PrivatePulseServer>(options);
        PulseAudioSystem::Options audio;
        audio.serverAddress = server->serverAddress();
        audio.playbackLatencySec = 0.05;
        system = std::make_unique<PulseAudioSystem>(audio);
        installed = std::make_unique<ScopedAudioSystem>(*system);
        const auto frames = static_cast<size_t>(48000 * (kSettleSec + kMeasureSec + 2));
        tone.resize(2 * frames);
        for (size_t f = 0; f < frames; ++f) {
            tone[2 * f] = tone[2 * f + 1] =
                static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * static_cast<double>(f) / 48000));
        }
    }
    // The server alone, with the tone playing into the driver and nobody listening.
    double serverIdleMsPerSec() {
        auto player = server->play("Ondrel", tone, 48000, 2);
        serveMainQueueFor(kSettleSec);
        const double s0 = otherProcessCpuSec(server->pid());
        serveMainQueueFor(kMeasureSec);
        return (otherProcessCpuSec(server->pid()) - s0) / kMeasureSec * 1000;
    }
    Figures ours(int sinks) {
        MultiOutputEngine engine;
        for (int i = 0; i < sinks; ++i) {
            engine.setOutputDevice(i, sinkName(i));
            engine.setVolume(i, 1.0);
        }
        engine.start();
        auto player = server->play("Ondrel", tone, 48000, 2);
        serveMainQueueFor(kSettleSec);
        for (int i = 0; i < sinks; ++i) {
            if (!engine.isOpen(i)) std::fprintf(stderr, "slot %d did not open\n", i);
        }
        const double p0 = processCpuSec();
        const double s0 = otherProcessCpuSec(server->pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSec));
        Figures figures{(processCpuSec() - p0) / kMeasureSec * 1000,
                        (otherProcessCpuSec(server->pid()) - s0) / kMeasureSec * 1000};
        engine.stop();
        return figures;
    }
    Figures combineSink(int sinks) {
        std::string slaves;
        for (int i = 0; i < sinks; ++i) slaves += (i ? "," : "") + sinkName(i);
        const std::string module = server->pactl(
            {"load-module", "module-combine-sink", "sink_name=combined", "slaves=" + slaves});
        auto player = server->play("combined", tone, 48000, 2);
        serveMainQueueFor(kSettleSec);
        const double p0 = processCpuSec();
        const double s0 = otherProcessCpuSec(server->pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSec));
        Figures figures{(processCpuSec() - p0) / kMeasureSec * 1000,
                        (otherProcessCpuSec(server->pid()) - s0) / kMeasureSec * 1000};
        player.reset();
        server->pactl({"unload-module", module.substr(0, module.find_first_of("\r\n"))});
        return figures;
    }

    std::unique_ptr<PrivatePulseServer> server;
    std::unique_ptr<PulseAudioSystem> system;
    std::unique_ptr<ScopedAudioSystem> installed;
    std::vector<float> tone;
};

World* gWorld = nullptr;
double gIdleMsPerSec = 0;
std::map<int, Figures> gOurs, gCombine;

// One pass of the stretch per benchmark; time is the wall time of the measured stretch.
void BM_WholePathOurs(benchmark::State& state) {
    const int sinks = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const Figures f = gWorld->ours(sinks);
        gOurs[sinks] = f;
        state.SetIterationTime(kMeasureSec);
        state.counters["process_ms_per_s"] = f.processMsPerSec;
        state.counters["server_ms_per_s"] = f.serverMsPerSec;
    }
}
BENCHMARK(BM_WholePathOurs)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime();

void BM_WholePathCombineSink(benchmark::State& state) {
    const int sinks = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const Figures f = gWorld->combineSink(sinks);
        gCombine[sinks] = f;
        state.SetIterationTime(kMeasureSec);
        state.counters["server_ms_per_s"] = f.serverMsPerSec;
        state.counters["harness_ms_per_s"] = f.processMsPerSec;
    }
}
BENCHMARK(BM_WholePathCombineSink)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace ondrel

int main(int argc, char** argv) {
    using namespace ondrel;
    benchmark::Initialize(&argc, argv);
    if (!PrivatePulseServer::available()) {
        std::fprintf(stderr, "pulseaudio is not installed: nothing to measure\n");
        return 0;
    }
    threadDispatcher();  // this thread serves the main queue
    World world;
    gWorld = &world;
    gIdleMsPerSec = world.serverIdleMsPerSec();
    benchmark::RunSpecifiedBenchmarks();

    // The harness (the thread feeding the player) runs in this process in both cases; it is
    // taken off ours. The server's idle cost (null sinks and the player) is
    // taken off both.
    std::printf("\nCPU time per second of audio, ms/s (server idle with the tone playing: %.2f)\n",
                gIdleMsPerSec);
    std::printf("%7s | %12s %12s %12s | %14s | %s\n", "outputs", "ours:process", "+server",
                "=total", "combine-sink", "ours/combine");
    for (const auto& [sinks, ours] : gOurs) {
        const auto combine = gCombine.find(sinks);
        if (combine == gCombine.end()) continue;
        const double process = ours.processMsPerSec - combine->second.processMsPerSec;
        const double server = ours.serverMsPerSec - gIdleMsPerSec;
        const double combineTotal = combine->second.serverMsPerSec - gIdleMsPerSec;
        std::printf("%7d | %12.2f %12.2f %12.2f | %14.2f | %.2f\n", sinks, process, server,
                    process + server, combineTotal,
                    combineTotal > 0 ? (process + server) / combineTotal : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
