// The whole cost of the running application as a user runs it, beside what a user would
// otherwise load: the sound server's own combine module over the same sinks. On a private
// server of each kind (PulseAudio, and PipeWire with its PulseAudio server) with a capture sink
// and eight null sinks (half at 44.1 kHz), another client plays a tone into the capture sink
// and the application (the built `ondrel`, on a private Xvfb display, its settings naming 1, 4
// or 8 of the sinks as outputs) sends it, with its window shown and then unmapped as a window
// manager does when the window is minimised. Beside it, in the same round, the tone goes into
// the server's combine module over the same sinks at the module's own default buffers
// (module-combine-sink on PulseAudio; on PipeWire the same command loads combine-stream), and
// the floor: the tone alone, played into the capture sink with nobody listening.
//
// Measured from /proc over each stretch: CPU time of the application (with the helper processes
// it started) and of the server's processes, as ms per second (10 ms/s is 1 % of a core), above the
// floor of the same round; wake-ups per second (context switches of every thread) of the
// application and of the server; on PipeWire the graph's cycles per second and its quantum, from
// its profiler in a short stretch after each; the display server's CPU beside. The parts take turns
// to go first from round to round and the medians are printed with the rounds' range.
//
// Why single stretches disagreed on PipeWire: the graph runs at the smallest quantum any node
// asks for, so a tone player with a short buffer forced every part, the floor included, to a
// small quantum (its cost then follows how busy the machine is); the tone player here asks for
// a buffer long enough to leave the graph at its default, and the quantum of every stretch is
// printed so that a forced one shows. A stretch that begins before the server has left its
// start-up state (PipeWire suspends idle sinks after a few seconds; PulseAudio's idle null
// sinks render two-second blocks) reads its transitions: each stretch begins after a settling
// time, and is long (10 s unless told).
//
// Options: --cost-server=pulseaudio|pipewire|both, --cost-outputs=1,4,8, --rounds=N (3),
// --cost-seconds=N (the measured stretch), --cost-player-ms=N (the tone player's buffer),
// --cost-swelling (the tone's level moves as music's does, a slow swell with a flutter, so
// that meters and visualisers have something new to draw every frame; a steady tone unless told),
// --cost-threads (each thread's wake-ups of the application), --cost-no-visualiser (the
// window's visualiser switched off, to see its share), --app=PATH (the build's
// bin/ondrel unless told).
//
// Run from a Release build; it starts and stops its own servers and display.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_cost/app_under_test.h"
#include "app_cost/proc_counters.h"
#include "app_cost/x_display.h"
#include "platform/process/child_process.h"
#include "support/aims.h"
#include "support/process.h"
#include "support/pulse/private_pulse_server.h"

namespace ondrel::bench {
namespace {

using testkit::PrivatePulseServer;

constexpr int kMaxSinks = 8;
constexpr const char* kCapture = "Ondrel";

struct Options {
    std::vector<std::string> servers = {"pulseaudio", "pipewire"};
    std::vector<int> outputs = {1, 4, 8};
    int rounds = 3;
    double measureSec = 10;
    double settleSec = 4;
    int playerMs = 100;
    bool threads = false;
    bool visualiser = true;
    bool swelling = false;
    std::string app;
};

std::string sinkName(int i) {
    return "out_" + std::to_string(i + 1);
}

uint32_t sinkRateHz(int i) {
    return i % 2 ? 48000u : 44100u;
}

std::vector<std::string> sinkNames(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(sinkName(i));
    return names;
}

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool waitUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        sleepFor(0.05);
    }
    return true;
}

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One measured stretch; CPU in ms per second, counts per second.
struct Stretch {
    double appCpu = 0;
    double appWakeups = 0;
    double serverCpu = 0;
    double serverWakeups = 0;
    double graphCycles = 0;  // PipeWire's graph cycles
    double displayCpu = 0;
    int quantum = 0;  // PipeWire's graph quantum in frames; 0 when not known
    std::vector<ThreadCount> appThreads;
};

// PipeWire's graph as its profiler reports it over `seconds`: cycles per second and the median
// quantum in frames at 48 kHz; zeros when the profiler does not run.
std::pair<double, int> graphCycles(const PrivatePulseServer& server, double seconds) {
    char pattern[] = "/tmp/ondrel-prof.XXXXXX";
    if (!mkdtemp(pattern)) return {0, 0};
    const std::string dir = pattern;
    SpawnOptions launch;
    launch.executable = testkit::findProgram("pw-profiler");
    launch.arguments = {"-o", dir + "/profile"};
    launch.environment = std::vector<std::string>{"PATH=/usr/bin:/bin",
                                                  "XDG_RUNTIME_DIR=" + server.directory() + "/xdg"};
    launch.workingDirectory = dir;  // it writes its plot scripts there
    std::pair<double, int> result{0, 0};
    try {
        ChildProcess profiler = ChildProcess::spawn(launch);
        sleepFor(seconds);
        profiler.signal(SIGINT);
        if (!profiler.waitFor(5)) profiler.terminate();
        // One line a cycle; the fourth column is the cycle's period in microseconds.
        std::ifstream profile(dir + "/profile");
        std::vector<double> periods;
        for (std::string line; std::getline(profile, line);) {
            std::istringstream columns(line);
            double skip = 0, period = 0;
            if (columns >> skip >> skip >> skip >> period && period > 0) periods.push_back(period);
        }
        if (!periods.empty()) {
            result = {static_cast<double>(periods.size()) / seconds,
                      static_cast<int>(std::lround(median(periods) * 48000 / 1e6))};
        }
    } catch (const std::exception&) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return result;
}

class ServerWorld {
  public:
    ServerWorld(const std::string& kind, const Options& options, const XDisplay& display)
        : options_(options), display_(display) {
        PrivatePulseServer::Options server;
        server.pipewire = kind == "pipewire";
        server.sinks = {{kCapture, kCapture, 48000, 2, {{"device.class", "abstract"}}}};
        for (int i = 0; i < kMaxSinks; ++i) {
            server.sinks.push_back({sinkName(i),
                                    "Out " + std::to_string(i + 1),
                                    sinkRateHz(i),
                                    2,
                                    {{"device.class", "sound"}}});
        }
        server.defaultSink = sinkName(0);
        // No warming recorders: they would hold the sinks at small buffers, in every part.
        server.warmSinks = false;
        server_ = std::make_unique<PrivatePulseServer>(server);
        const size_t frames = 48000 * 400;
        tone_.resize(2 * frames);
        for (size_t f = 0; f < frames; ++f) {
            const double t = static_cast<double>(f) / 48000;
            const double level = options.swelling ? 0.2 + 0.1 * std::sin(2 * M_PI * 0.4 * t) +
                                                        0.05 * std::sin(2 * M_PI * 3.1 * t)
                                                  : 0.3;
            tone_[2 * f] = tone_[2 * f + 1] =
                static_cast<float>(level * std::sin(2 * M_PI * 440 * t));
        }
    }

    bool pipewire() const { return server_->isPipeWire(); }

    Stretch measure(pid_t appPid) {
        const std::vector<pid_t> server = server_->pids();
        // The application with the helpers it started.
        const std::vector<pid_t> app = appPid ? withDescendants(appPid) : std::vector<pid_t>{};
        const ProcessCounters a0 = readCounters(app);
        const ProcessCounters s0 = readCounters(server);
        const ProcessCounters d0 = readCounters(display_.pid());
        const std::vector<ThreadCount> t0 = threadSwitchList(app);
        const auto start = std::chrono::steady_clock::now();
        sleepFor(options_.measureSec);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Stretch s;
        if (appPid) {
            const ProcessCounters a1 = readCounters(app);
            s.appCpu = (a1.cpuSec - a0.cpuSec) / seconds * 1000;
            s.appWakeups = (a1.switches - a0.switches) / seconds;
            std::map<std::string, double> before;
            for (const ThreadCount& t : t0) before[t.name] += t.switches;
            std::map<std::string, double> after;
            for (const ThreadCount& t : threadSwitchList(app)) after[t.name] += t.switches;
            for (const auto& [name, count] : after) {
                s.appThreads.push_back({name, (count - before[name]) / seconds});
            }
        }
        const ProcessCounters s1 = readCounters(server);
        s.serverCpu = (s1.cpuSec - s0.cpuSec) / seconds * 1000;
        s.serverWakeups = (s1.switches - s0.switches) / seconds;
        s.displayCpu = (readCounters(display_.pid()).cpuSec - d0.cpuSec) / seconds * 1000;
        // After the stretch: the profiler is a client too.
        if (pipewire()) std::tie(s.graphCycles, s.quantum) = graphCycles(*server_, 2);
        return s;
    }

    std::unique_ptr<PrivatePulseServer::Player> playInto(const std::string& sink) {
        return server_->play(sink, tone_, 48000, 2, options_.playerMs);
    }

    Stretch floor() {
        auto player = playInto(kCapture);
        sleepFor(options_.settleSec);
        return measure(0);
    }

    Stretch combine(int outputs) {
        std::string slaves;
        for (int i = 0; i < outputs; ++i) slaves += (i ? "," : "") + sinkName(i);
        const std::string module = server_->pactl(
            {"load-module", "module-combine-sink", "sink_name=combined", "slaves=" + slaves});
        Stretch s;
        {
            auto player = playInto("combined");
            sleepFor(options_.settleSec);
            s = measure(0);
        }
        server_->pactl({"unload-module", module.substr(0, module.find_first_of("\r\n"))});
        return s;
    }

    // The application's two stretches, shown and hidden, in the order given.
    std::pair<Stretch, Stretch> app(int outputs, bool shownFirst) {
        auto player = playInto(kCapture);
        AppUnderTest app(options_.app, display_.name(), sinkNames(outputs), options_.visualiser);
        // Sending: each output's stream and the capture's are up.
        const auto streams = [&](const char* kind) {
            std::istringstream lines(server_->pactl({"list", "short", kind}));
            int count = 0;
            for (std::string line; std::getline(lines, line);) count += !line.empty();
            return count;
        };
        const bool sending = waitUntil(
            [&] {
                return !app.running() ||
                       (streams("sink-inputs") >= outputs + 1 && streams("source-outputs") >= 1);
            },
            60);
        if (!sending || !app.running()) {
            throw std::runtime_error("the application did not start sending:\n" + app.log());
        }
        unsigned window = 0;
        waitUntil([&] { return (window = display_.shownWindowOf(app.pid())) != 0; }, 20);
        if (!window) throw std::runtime_error("the application showed no window:\n" + app.log());
        sleepFor(options_.settleSec);
        Stretch shown, hidden;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == shownFirst) {
                display_.map(window);
                sleepFor(turn ? 2.0 : 0.0);
                shown = measure(app.pid());
            } else {
                display_.unmap(window);
                sleepFor(2.0);
                hidden = measure(app.pid());
            }
        }
        if (!app.running()) throw std::runtime_error("the application ended:\n" + app.log());
        return {shown, hidden};
    }

  private:
    const Options& options_;
    const XDisplay& display_;
    std::unique_ptr<PrivatePulseServer> server_;
    std::vector<float> tone_;
};

struct Round {
    Stretch floor, combine, shown, hidden;
};

// The application's and the server's CPU above the floor of the same round.
double appAbove(const Stretch& s, const Round& r) {
    return s.appCpu + s.serverCpu - r.floor.serverCpu;
}
double combineAbove(const Round& r) {
    return r.combine.serverCpu - r.floor.serverCpu;
}

struct Summary {
    double value = NAN, low = NAN, high = NAN;
};
Summary summarise(const std::vector<Round>& rounds, const std::function<double(const Round&)>& f) {
    std::vector<double> values;
    for (const Round& r : rounds) {
        const double v = f(r);
        if (std::isfinite(v)) values.push_back(v);
    }
    if (values.empty()) return {};
    return {median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

std::string cell(const Summary& s, int decimals = 1) {
    char text[64];
    if (!std::isfinite(s.value)) return "-";
    std::snprintf(text, sizeof text, "%.*f (%.*f–%.*f)", decimals, s.value, decimals, s.low,
                  decimals, s.high);
    return text;
}

void printServer(const std::string& kind, const std::map<int, std::vector<Round>>& runs,
                 const Options& options) {
    std::printf("\n== %s: medians of %d rounds (range), CPU in ms/s (10 = 1 %% of a core)\n",
                kind.c_str(), options.rounds);
    std::printf("%3s | %-20s | %-20s %-20s | %-20s | %-17s %-17s | %-15s %-15s\n", "out",
                "floor: server", "hidden: app+server", "shown: app+server", "combine module",
                "hidden/combine", "shown−hidden", "app wakeups/s", "(shown)");
    for (const auto& [outputs, rounds] : runs) {
        std::printf(
            "%3d | %-20s | %-20s %-20s | %-20s | %-17s %-17s | %-15s %-15s\n", outputs,
            cell(summarise(rounds, [](const Round& r) { return r.floor.serverCpu; })).c_str(),
            cell(summarise(rounds, [](const Round& r) { return appAbove(r.hidden, r); })).c_str(),
            cell(summarise(rounds, [](const Round& r) { return appAbove(r.shown, r); })).c_str(),
            cell(summarise(rounds, combineAbove)).c_str(),
            cell(summarise(rounds,
                           [](const Round& r) { return appAbove(r.hidden, r) / combineAbove(r); }),
                 2)
                .c_str(),
            cell(summarise(rounds,
                           [](const Round& r) {
                               return r.shown.appCpu + r.shown.serverCpu - r.hidden.appCpu -
                                      r.hidden.serverCpu;
                           }))
                .c_str(),
            cell(summarise(rounds, [](const Round& r) { return r.hidden.appWakeups; }), 0).c_str(),
            cell(summarise(rounds, [](const Round& r) { return r.shown.appWakeups; }), 0).c_str());
    }
    std::printf("%3s | %-20s %-20s %-20s %-20s | %-20s %-20s %-20s %-20s\n", "out",
                "server wakeups/s: floor", "hidden", "shown", "combine",
                kind == "pipewire" ? "graph cycles/s: floor" : "app: own CPU hidden", "hidden",
                "combine", "display CPU shown");
    for (const auto& [outputs, rounds] : runs) {
        const bool pw = kind == "pipewire";
        std::printf(
            "%3d | %-20s %-20s %-20s %-20s | %-20s %-20s %-20s %-20s\n", outputs,
            cell(summarise(rounds, [](const Round& r) { return r.floor.serverWakeups; }), 0)
                .c_str(),
            cell(summarise(rounds, [](const Round& r) { return r.hidden.serverWakeups; }), 0)
                .c_str(),
            cell(summarise(rounds, [](const Round& r) { return r.shown.serverWakeups; }), 0)
                .c_str(),
            cell(summarise(rounds, [](const Round& r) { return r.combine.serverWakeups; }), 0)
                .c_str(),
            pw ? cell(summarise(rounds, [](const Round& r) { return r.floor.graphCycles; }), 0)
                     .c_str()
               : cell(summarise(rounds, [](const Round& r) { return r.hidden.appCpu; })).c_str(),
            pw ? cell(summarise(rounds, [](const Round& r) { return r.hidden.graphCycles; }), 0)
                     .c_str()
               : "",
            pw ? cell(summarise(rounds, [](const Round& r) { return r.combine.graphCycles; }), 0)
                     .c_str()
               : "",
            cell(summarise(rounds, [](const Round& r) { return r.shown.displayCpu; })).c_str());
        if (pw) {
            std::printf("    graph quantum (frames) per round: floor/hidden/shown/combine:");
            for (const Round& r : rounds) {
                std::printf("  %d/%d/%d/%d", r.floor.quantum, r.hidden.quantum, r.shown.quantum,
                            r.combine.quantum);
            }
            std::printf("\n");
        }
    }
}

void printThreads(const char* what, const Stretch& s) {
    std::printf("   %s:", what);
    std::vector<ThreadCount> threads = s.appThreads;
    std::sort(threads.begin(), threads.end(),
              [](const ThreadCount& a, const ThreadCount& b) { return a.switches > b.switches; });
    for (const ThreadCount& t : threads) {
        if (t.switches >= 0.5) std::printf(" %s %.0f", t.name.c_str(), t.switches);
    }
    std::printf("\n");
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

Options parse(int argc, char** argv) {
    Options options;
    options.app =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../../bin/ondrel")
            .lexically_normal()
            .string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char* name) -> const char* {
            const size_t n = std::strlen(name);
            return arg.compare(0, n, name) == 0 ? argv[i] + n : nullptr;
        };
        if (const char* v = value("--cost-server=")) {
            options.servers = std::string(v) == "both"
                                  ? std::vector<std::string>{"pulseaudio", "pipewire"}
                                  : std::vector<std::string>{v};
        } else if (const char* v = value("--cost-outputs=")) {
            options.outputs.clear();
            for (const std::string& n : splitList(v))
                options.outputs.push_back(std::clamp(std::stoi(n), 1, kMaxSinks));
        } else if (const char* v = value("--rounds=")) {
            options.rounds = std::clamp(std::atoi(v), 1, 50);
        } else if (const char* v = value("--cost-seconds=")) {
            options.measureSec = std::clamp(std::atof(v), 1.0, 600.0);
        } else if (const char* v = value("--cost-player-ms=")) {
            options.playerMs = std::clamp(std::atoi(v), 5, 2000);
        } else if (arg == "--cost-swelling") {
            options.swelling = true;
        } else if (arg == "--cost-no-visualiser") {
            options.visualiser = false;
        } else if (arg == "--cost-threads") {
            options.threads = true;
        } else if (const char* v = value("--app=")) {
            options.app = v;
        }
    }
    return options;
}

}  // namespace
}  // namespace ondrel::bench

int main(int argc, char** argv) {
    using namespace ondrel::bench;
    Options options = parse(argc, argv);
    if (smokeRun()) {
        // Only that it still starts and measures: one short round of one output.
        options.rounds = 1;
        options.outputs = {1};
        options.measureSec = 1;
        options.settleSec = 1;
    }
    if (access(options.app.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "app_cost_bench: no application at %s (build the ondrel target)\n",
                     options.app.c_str());
        return 1;
    }
    if (!XDisplay::available() || !PrivatePulseServer::available()) {
        std::fprintf(stderr, "app_cost_bench: Xvfb or pulseaudio is not installed\n");
        return 1;
    }
    int status = 0;
    std::printf("app_cost_bench: %s, %d rounds, %.0f s stretches, %s tone, player's buffer %d ms\n",
                options.app.c_str(), options.rounds, options.measureSec,
                options.swelling ? "swelling" : "steady", options.playerMs);
    std::unique_ptr<XDisplay> display;
    try {
        display = std::make_unique<XDisplay>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "app_cost_bench: %s\n", error.what());
        return 1;
    }
    for (const std::string& kind : options.servers) {
        if (kind == "pipewire" && !PrivatePulseServer::pipewireAvailable()) {
            std::fprintf(stderr, "app_cost_bench: PipeWire is not installed\n");
            status = 1;
            continue;
        }
        std::map<int, std::vector<Round>> runs;
        try {
            ServerWorld world(kind, options, *display);
            for (int round = 0; round < options.rounds; ++round) {
                for (int outputs : options.outputs) {
                    Round r;
                    for (int turn = 0; turn < 3; ++turn) {
                        switch ((round + turn) % 3) {
                            case 0:
                                r.floor = world.floor();
                                break;
                            case 1:
                                std::tie(r.shown, r.hidden) = world.app(outputs, round % 2 == 0);
                                break;
                            default:
                                r.combine = world.combine(outputs);
                                break;
                        }
                    }
                    std::printf(
                        "%s round %d, %d outputs: floor %.1f, hidden %.1f + %.1f, shown %.1f + "
                        "%.1f, combine %.1f ms/s; app wakeups %.0f/%.0f per s\n",
                        kind.c_str(), round + 1, outputs, r.floor.serverCpu, r.hidden.appCpu,
                        r.hidden.serverCpu, r.shown.appCpu, r.shown.serverCpu, r.combine.serverCpu,
                        r.hidden.appWakeups, r.shown.appWakeups);
                    if (options.threads) {
                        printThreads("hidden", r.hidden);
                        printThreads("shown", r.shown);
                    }
                    std::fflush(stdout);
                    runs[outputs].push_back(std::move(r));
                }
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "app_cost_bench: %s: %s\n", kind.c_str(), error.what());
            status = 1;
        }
        printServer(kind, runs, options);
        std::fflush(stdout);
    }
    return status;
}
