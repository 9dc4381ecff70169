// The whole road on a private PulseAudio daemon: another client plays a tone into the capture
// driver, the engine captures it and plays it on 1, 4 and 8 null sinks. Measured: the CPU time
// of this process per second of audio, and the sound server's own CPU time over the same
// stretch. Next to it, in the same run, the server's module-combine-sink plays the same tone to
// the same sinks (all of its work is inside the server). Half the sinks run at 44.1 kHz.
// A third path, the least any client can do on our road (`BarePassthrough`: the capture
// forwarded unchanged with the engine's buffer sizes), shows the floor under ours: what taking
// the sound out of the server and back in costs before any work of the engine's.
// For our path it also counts how often the audio thread ("ondrel-audio") wakes (its context
// switches) and how many system calls it makes (with `perf stat` on the raw syscall
// tracepoint, in a stretch of its own after the CPU stretch; shown as -1 where perf cannot count).
// For both it counts the sound server's wake-ups (its threads' voluntary context switches) above
// its idle ones: unlike CPU time, these counts hold steady on a busy machine.
//
// CPU times swing from one stretch to the next (the combine sink's by a factor of several), so
// each number of outputs is measured in several rounds, ours and the combine sink's taking
// turns to go first, and the medians are compared; the spread of the rounds' ratios is shown
// beside them. `--rounds=N` (or ONDREL_PATH_ROUNDS) sets how many (3 unless told).
//
// Run from a Release build; it starts and stops its own daemon.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bare_passthrough.h"
#include "core/engine/multi_output_engine.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/linux/pulse_io_proc.h"
#include "platform/dispatch/main_loop.h"
#include "support/aims.h"
#include "support/pulse/private_pulse_server.h"

namespace ondrel {
namespace {

using testkit::PrivatePulseServer;

// Long enough for a null sink to leave its idle two-second blocks before measuring.
constexpr double kSettleSec = 3.0;
// A smoke run (support/aims.h) measures for a moment.
const double kMeasureSec = bench::smokeRun() ? 1.0 : 6.0;
constexpr int kMaxSinks = 8;

std::string sinkName(int i) {
    return "out_" + std::to_string(i + 1);
}

uint32_t sinkRateHz(int i) {
    return i % 2 ? 48000u : 44100u;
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

// How often another process's threads went to sleep and were woken again so far (their
// voluntary context switches): the sound server's wake-ups, which cost it more than its work.
double otherProcessWakeups(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR* tasks = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream status(dir + "/" + entry->d_name + "/status");
            std::string key;
            double value = 0;
            while (status >> key) {
                if (key == "voluntary_ctxt_switches:" && status >> value) total += value;
            }
        }
        closedir(tasks);
    }
    return total;
}

// The thread id of this process's thread named `name`, or 0.
pid_t threadNamed(const std::string& name) {
    pid_t found = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string line;
            if (std::getline(comm, line) && line == name) found = std::atoi(entry->d_name);
        }
        closedir(tasks);
    }
    return found;
}

// Voluntary plus involuntary context switches of one of this process's threads so far.
double contextSwitches(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string key;
    double total = 0;
    while (status >> key) {
        double value = 0;
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
            if (status >> value) total += value;
        }
    }
    return total;
}

// System calls per second one thread makes over `seconds`, counted by perf; -1 when perf is
// missing or not allowed to count.
double syscallsPerSec(pid_t tid, double seconds) {
    const std::string command = "perf stat -x, -e raw_syscalls:sys_enter -t " +
                                std::to_string(tid) + " -- sleep " + std::to_string(seconds) +
                                " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[512];
    double count = -1;
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        if (text.find("raw_syscalls:sys_enter") == std::string::npos) continue;
        char* end = nullptr;
        const double value = std::strtod(line, &end);
        if (end != line && *end == ',') count = value;
    }
    pclose(pipe);
    return count < 0 ? -1 : count / seconds;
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
    double wakeupsPerSec = -1;   // the audio thread's, ours only
    double syscallsPerSec = -1;  // the audio thread's, ours only
    double serverWakeupsPerSec = 0;
};

const double kSyscallSec = bench::smokeRun() ? 1.0 : 3.0;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The median of one figure over rounds.
template <typename Field>
double medianOf(const std::vector<Figures>& rounds, Field field) {
    std::vector<double> values;
    for (const Figures& f : rounds) values.push_back(f.*field);
    return median(values);
}

class World {
  public:
    World() {
        PrivatePulseServer::Options options;
        options.sinks = {{"Ondrel", "Ondrel", 48000, 2, {{"device.class", "abstract"}}}};
        for (int i = 0; i < kMaxSinks; ++i) {
            options.sinks.push_back({sinkName(i),
                                     "Out " + std::to_string(i + 1),
                                     sinkRateHz(i),
                                     2,
                                     {{"device.class", "sound"}}});
        }
        options.defaultSink = "Ondrel";
        // No warm-up recorders: their cost would drown the differences measured here.
        options.warmSinks = false;
        server = std::make_unique<PrivatePulseServer>(options);
        PulseAudioSystem::Options audio;
        audio.serverAddress = server->serverAddress();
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
        const double w0 = otherProcessWakeups(server->pid());
        serveMainQueueFor(kMeasureSec);
        idleServerWakeupsPerSec = (otherProcessWakeups(server->pid()) - w0) / kMeasureSec;
        return (otherProcessCpuSec(server->pid()) - s0) / kMeasureSec * 1000;
    }
    double idleServerWakeupsPerSec = 0;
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
        const pid_t audioThread = threadNamed("ondrel-audio");
        const double w0 = audioThread ? contextSwitches(audioThread) : 0;
        const double p0 = processCpuSec();
        const double s0 = otherProcessCpuSec(server->pid());
        const double sw0 = otherProcessWakeups(server->pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSec));
        Figures figures{(processCpuSec() - p0) / kMeasureSec * 1000,
                        (otherProcessCpuSec(server->pid()) - s0) / kMeasureSec * 1000};
        figures.serverWakeupsPerSec = (otherProcessWakeups(server->pid()) - sw0) / kMeasureSec;
        if (audioThread) {
            figures.wakeupsPerSec = (contextSwitches(audioThread) - w0) / kMeasureSec;
            figures.syscallsPerSec = syscallsPerSec(audioThread, kSyscallSec);
        }
        engine.stop();
        return figures;
    }
    // The floor: a bare client forwarding the capture with the buffer sizes the engine's
    // streams ask for.
    Figures bare(int sinks) {
        const PulseAudioSystem::Options defaults;
        const PlaybackBufferSec playback =
            playbackBufferSec(defaults.playbackLatencySec, defaults.periodSec);
        BarePassthrough::Buffers buffers;
        buffers.recordFragmentSec = defaults.recordFragmentSec;
        buffers.playbackRequestSec = playback.request;
        buffers.playbackTargetSec = playback.target;
        buffers.playbackStartSec = playback.start;
        std::vector<BarePassthrough::Sink> names;
        for (int i = 0; i < sinks; ++i) names.push_back({sinkName(i), sinkRateHz(i)});
        auto player = server->play("Ondrel", tone, 48000, 2);
        BarePassthrough client(server->serverAddress(), "Ondrel.monitor", names, buffers);
        if (!client.ok()) std::fprintf(stderr, "the bare client did not start\n");
        return measure(kSettleSec);
    }
    Figures combineSink(int sinks) {
        std::string slaves;
        for (int i = 0; i < sinks; ++i) slaves += (i ? "," : "") + sinkName(i);
        const std::string module = server->pactl(
            {"load-module", "module-combine-sink", "sink_name=combined", "slaves=" + slaves});
        auto player = server->play("combined", tone, 48000, 2);
        const Figures figures = measure(kSettleSec);
        player.reset();
        server->pactl({"unload-module", module.substr(0, module.find_first_of("\r\n"))});
        return figures;
    }

    // This process's and the server's CPU time over kMeasureSec, after `settleSec`.
    Figures measure(double settleSec) {
        serveMainQueueFor(settleSec);
        const double p0 = processCpuSec();
        const double s0 = otherProcessCpuSec(server->pid());
        const double sw0 = otherProcessWakeups(server->pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSec));
        Figures figures{(processCpuSec() - p0) / kMeasureSec * 1000,
                        (otherProcessCpuSec(server->pid()) - s0) / kMeasureSec * 1000};
        figures.serverWakeupsPerSec = (otherProcessWakeups(server->pid()) - sw0) / kMeasureSec;
        return figures;
    }

    std::unique_ptr<PrivatePulseServer> server;
    std::unique_ptr<PulseAudioSystem> system;
    std::unique_ptr<ScopedAudioSystem> installed;
    std::vector<float> tone;
};

World* gWorld = nullptr;
int gRounds = 3;
double gIdleMsPerSec = 0;
double gIdleWakeupsPerSec = 0;
struct Rounds {
    std::vector<Figures> ours, combine, bare;
};
std::map<int, Rounds> gRuns;

// The harness (the thread feeding the player) runs in this process in each case: it is taken
// off ours and the bare client's. The server's idle cost (null sinks and the player) is taken
// off all three.
double clientTotal(const Figures& client, const Figures& combine) {
    return client.processMsPerSec - combine.processMsPerSec + client.serverMsPerSec - gIdleMsPerSec;
}
double combineTotal(const Figures& combine) {
    return combine.serverMsPerSec - gIdleMsPerSec;
}

// Each iteration is one round: our path, the combine sink and the bare client on the same
// sinks, one after the other, the first of them turning from round to round. Time is the wall
// time of the measured stretches.
void BM_WholePath(benchmark::State& state) {
    const int sinks = static_cast<int>(state.range(0));
    Rounds& runs = gRuns[sinks];
    for (auto _ : state) {
        const size_t round = runs.ours.size();
        for (size_t turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
                case 0:
                    runs.ours.push_back(gWorld->ours(sinks));
                    break;
                case 1:
                    runs.combine.push_back(gWorld->combineSink(sinks));
                    break;
                default:
                    runs.bare.push_back(gWorld->bare(sinks));
                    break;
            }
        }
        state.SetIterationTime(3 * kMeasureSec);
    }
    state.counters["ours_process_ms_per_s"] = medianOf(runs.ours, &Figures::processMsPerSec);
    state.counters["ours_server_ms_per_s"] = medianOf(runs.ours, &Figures::serverMsPerSec);
    state.counters["combine_server_ms_per_s"] = medianOf(runs.combine, &Figures::serverMsPerSec);
    state.counters["bare_process_ms_per_s"] = medianOf(runs.bare, &Figures::processMsPerSec);
    state.counters["bare_server_ms_per_s"] = medianOf(runs.bare, &Figures::serverMsPerSec);
    state.counters["audio_wakeups_per_s"] = medianOf(runs.ours, &Figures::wakeupsPerSec);
    state.counters["audio_syscalls_per_s"] = medianOf(runs.ours, &Figures::syscallsPerSec);
}

// One client's figures over the rounds, each against the combine sink's in the same round.
struct Columns {
    std::vector<double> process, server, total, combine, ratios, serverWakeups, combineWakeups;
};
Columns columnsOf(const std::vector<Figures>& client, const std::vector<Figures>& combineRuns) {
    Columns columns;
    for (size_t i = 0; i < client.size(); ++i) {
        const Figures& o = client[i];
        const Figures& c = combineRuns[i];
        columns.process.push_back(o.processMsPerSec - c.processMsPerSec);
        columns.server.push_back(o.serverMsPerSec - gIdleMsPerSec);
        columns.total.push_back(clientTotal(o, c));
        columns.combine.push_back(combineTotal(c));
        if (combineTotal(c) > 0) columns.ratios.push_back(clientTotal(o, c) / combineTotal(c));
        columns.serverWakeups.push_back(o.serverWakeupsPerSec - gIdleWakeupsPerSec);
        columns.combineWakeups.push_back(c.serverWakeupsPerSec - gIdleWakeupsPerSec);
    }
    return columns;
}

void registerBenchmarks() {
    benchmark::RegisterBenchmark("BM_WholePath", BM_WholePath)
        ->Arg(1)
        ->Arg(4)
        ->Arg(8)
        ->Iterations(gRounds)
        ->UseManualTime();
}

// `--rounds=N` is taken out of the arguments before the benchmark library sees them.
int roundsFrom(int& argc, char** argv) {
    int rounds = 3;
    if (const char* env = std::getenv("ONDREL_PATH_ROUNDS")) rounds = std::atoi(env);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::atoi(argv[i] + 9);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return std::clamp(rounds, 1, 50);
}

}  // namespace
}  // namespace ondrel

int main(int argc, char** argv) {
    using namespace ondrel;
    gRounds = roundsFrom(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!PrivatePulseServer::available()) {
        std::fprintf(stderr, "pulseaudio is not installed: nothing to measure\n");
        return 0;
    }
    threadDispatcher();  // this thread serves the main queue
    World world;
    gWorld = &world;
    std::vector<double> idle, idleWakeups;
    for (int round = 0; round < gRounds; ++round) {
        idle.push_back(world.serverIdleMsPerSec());
        idleWakeups.push_back(world.idleServerWakeupsPerSec);
    }
    gIdleMsPerSec = median(idle);
    gIdleWakeupsPerSec = median(idleWakeups);
    registerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();

    std::printf(
        "\nCPU time per second of audio, ms/s: medians of %d rounds (server idle with the "
        "tone playing: %.2f)\n",
        gRounds, gIdleMsPerSec);
    std::printf("The server's wake-ups per second are counted above its idle %.0f.\n",
                gIdleWakeupsPerSec);
    std::printf("%7s | %12s %12s %12s | %14s | %12s %15s | %10s %10s | %14s %14s\n", "outputs",
                "ours:process", "+server", "=total", "combine-sink", "ours/combine",
                "(rounds: range)", "wakeups/s", "syscalls/s", "server wakeups", "(combine-sink)");
    for (const auto& [sinks, runs] : gRuns) {
        if (runs.ours.empty() || runs.ours.size() != runs.combine.size()) continue;
        const Columns c = columnsOf(runs.ours, runs.combine);
        const auto& [process, server, total, combine, ratios, serverWakeups, combineWakeups] = c;
        const double combineMedian = median(combine);
        const auto [low, high] = ratios.empty()
                                     ? std::pair<double, double>{0, 0}
                                     : std::pair{*std::min_element(ratios.begin(), ratios.end()),
                                                 *std::max_element(ratios.begin(), ratios.end())};
        std::printf(
            "%7d | %12.2f %12.2f %12.2f | %14.2f | %12.2f %7.2f–%-7.2f | %10.0f %10.0f | %14.0f "
            "%14.0f\n",
            sinks, median(process), median(server), median(total), combineMedian,
            combineMedian > 0 ? median(total) / combineMedian : 0.0, low, high,
            medianOf(runs.ours, &Figures::wakeupsPerSec),
            medianOf(runs.ours, &Figures::syscallsPerSec), median(serverWakeups),
            median(combineWakeups));
    }
    std::printf(
        "\nThe floor: a bare client forwarding the capture with our buffer sizes (at each sink's "
        "rate by the nearest earlier frame), same rounds\n");
    std::printf("%7s | %12s %12s %12s | %14s | %12s | %14s\n", "outputs", "bare:process", "+server",
                "=total", "combine-sink", "bare/combine", "server wakeups");
    for (const auto& [sinks, runs] : gRuns) {
        if (runs.bare.empty() || runs.bare.size() != runs.combine.size()) continue;
        const Columns c = columnsOf(runs.bare, runs.combine);
        const auto& [process, server, total, combine, ratios, serverWakeups, combineWakeups] = c;
        const double combineMedian = median(combine);
        std::printf("%7d | %12.2f %12.2f %12.2f | %14.2f | %12.2f | %14.0f\n", sinks,
                    median(process), median(server), median(total), combineMedian,
                    combineMedian > 0 ? median(total) / combineMedian : 0.0, median(serverWakeups));
    }
    benchmark::Shutdown();
    return 0;
}
