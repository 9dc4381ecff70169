// How closely the outputs play together, measured from outside on a private PulseAudio daemon.
// Every output is a remapped sink of one multichannel null sink (the room; on PipeWire a null
// sink linked into the room, see below), so all of them run
// on one clock and one recording of the room's monitor shows them side by side, each on its own
// pair of channels. The outputs alternate between 48 and 44.1 kHz; the third one is planned
// 20 ms later than the others. A click train plays into the capture sink; the engine plays it
// on every output while a small stand-in for the application model re-plans the delays from
// the engine's lateness, as the model's telemetry tick does.
//
// It runs on PulseAudio and on PipeWire (a private PipeWire, WirePlumber and pipewire-pulse),
// each along two paths: the engine driven directly as above, and the application model holding
// one row per output and starting as the application does (settings stored, then the model
// made and told to send), so that what the model adds (its delay plan, its telemetry and its
// own buffer sizes) is measured too. --sync-server=pulseaudio|pipewire|both and
// --sync-path=engine|model|both (ONDREL_SYNC_SERVER, ONDREL_SYNC_PATH) choose; by default all
// four run and a table at the end sets their figures side by side.
//
// Each click's arrival on each output is found to a fraction of a sample by cross-correlation
// with the click, refined by a parabola through the peak. An output's error for a click is its
// arrival, less its planned delay, against the median of all outputs. Per output the program
// prints, from 2 s after the start to the stall, the median and 95th percentile of the error's
// size, its drift (the slope of a line through the errors, µs/s), the largest step between
// neighbouring clicks and the clicks lost (of those sent in that time, whether any output
// played them or not), and when it became steady (within 200 µs from then
// on; nan when it never did). Late in the run one output's sink is suspended for a moment (a device
// stall); the program prints how large the stall came out, how long the output took to come back
// within 200 µs and how far it swung past.
//
// The capture sink is a null sink of its own, so its clock and the room's differ as two devices'
// do: a sound server's null sinks keep only roughly to the host's clock (here the room ran
// about 190 ppm fast and the capture sink within a few ppm). The program measures both clocks
// against the host's (by recorders of their monitors) and prints what the outputs' rate
// corrections should come to; --sync-one-clock (ONDREL_SYNC_ONE_CLOCK=1)
// makes the capture sink a remapped sink of the room as well, so that capture and outputs share
// one clock and the corrections should sit near 0.
//
// Drift is the slope of a least-squares line through an output's errors against the clicks'
// times, in µs/s: once from 2 s to the stall, and once from the point the output became
// steady to the stall, which leaves out how it settled; the latter comes with the half-width of
// its 95 % confidence interval, widened for errors that wander rather than scatter. Pitch is the
// largest change, over any second, of the spacing of an output's clicks against their spacing over
// the whole run (%). The standing error is the largest median error over any 2 s.
//
// As on a desktop, another client records the room's monitor with a 10 ms buffer all the while
// (a meter or a recorder), so that the servers run the room in small blocks: on PulseAudio its
// sinks render 10 ms blocks and their timing reports move with them; on PipeWire the graph runs
// at the quantum that recorder asks for. On PipeWire each run is made at graph quanta of 256, 512
// and 1,024 frames (forced through the settings metadata); --sync-quanta=256,1024
// (ONDREL_SYNC_QUANTA, 0 for the graph's own choice) chooses, --sync-no-bus-recorder
// (ONDREL_SYNC_BUS_RECORDER=0) leaves the recorder out.
//
// After the stall, the last output's sink leaves (its module unloaded) and comes back 3 s later,
// as a speaker switched off and on: the program prints when that output was heard again and how
// long it took to come within 200 µs of the others and stay there. Each run ends with its
// figures against the targets: worst output median <= 50 µs, p95 <= 200 µs, drift <= 5 µs/s,
// steady within 2 s, no click lost, no output 1 ms or more off (a block of any server) for more
// than 0.5 s, and the returned output within 200 µs within 2 s; with the machine's load average
// at the start and the end of the run and the holds seen.
//
// Run from a Release build. The run lasts 60 s; --sync-seconds=N or ONDREL_SYNC_SECONDS=N
// shortens it, --sync-outputs=N (2...8) or ONDREL_SYNC_OUTPUTS=N sets the number of outputs.
// --sync-one-rate (ONDREL_SYNC_ONE_RATE=1) runs every output at 48 kHz.
// On PipeWire each output is a null sink of its own whose monitor is linked into the room's
// channels in the graph (pw-link): PipeWire's remap sink at another rate than its graph's moves
// the sound it is given by a wandering 0 to 10 ms with any client and reports none of it.
// --sync-remap (ONDREL_SYNC_REMAP=1) makes them remap sinks there too, to show that.
// --sync-streams=pulse (ONDREL_SYNC_STREAMS=pulse) runs the PipeWire runs through its PulseAudio
// server's streams instead of native PipeWire streams, for comparison.
// --sync-load (ONDREL_SYNC_LOAD=1) loads half the cores with `stress-ng --cpu N/2` for the run;
// the load ends with the run, also when it fails. Through every run a thread at real-time
// priority watches for holds of the whole machine (a host taking a virtual machine's processors
// away), which no load of ours can cause: the program prints how many there were and in which
// seconds, so that a jump on the outputs can be set beside them.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/app_model.h"
#include "core/engine/delay_plan.h"
#include "core/engine/device_monitor.h"
#include "core/engine/multi_output_engine.h"
#include "core/settings/settings.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/main_loop.h"
#include "platform/keychain/keychain.h"
#include "ring_engine/ring_engine_types.h"
#include "support/cpu_load.h"
#include "support/env_number.h"
#include "support/hold_watch.h"
#include "support/pulse/private_pulse_server.h"

namespace ondrel {
namespace {

using testkit::PrivatePulseServer;

constexpr uint32_t kRate = 48000;
constexpr double kClickPeriodSec = 0.2;
constexpr int kClickHalfTaps = 24;        // the click: a windowed low-pass impulse of 49 samples
constexpr double kClickCutoffHz = 12000;  // below what every resampler on the way passes
constexpr double kSteadyUs = 200;         // "in sync" for the settling and stall figures
constexpr double kPlannedDelayMs = 20;    // the third output's own delay
constexpr double kLatenessStepMs = 1.0;   // the model re-plans when lateness moves this far
constexpr double kModelTickSec = 0.25;
constexpr int kStalledOutput = 1;  // a 44.1 kHz output
constexpr double kStallSec = 0.005;
constexpr double kAwaySec = 3.0;    // how long the last output's sink is gone
constexpr int kBusRecorderMs = 10;  // the other client's recorder on the room
constexpr double kOffUs = 1000;     // an output this far off is a block off on any server
// The targets each run is held to.
constexpr double kTargetMedianUs = 50, kTargetP95Us = 200, kTargetDriftUsPerSec = 5;
constexpr double kTargetSteadySec = 2, kTargetOffSec = 0.5, kTargetReturnSec = 2;

enum class Server { pulseAudio, pipeWire };
enum class Path { engine, model };

const char* nameOf(Server server) {
    return server == Server::pulseAudio ? "pulseaudio" : "pipewire";
}
const char* nameOf(Path path) {
    return path == Path::engine ? "engine" : "model";
}

struct Config {
    double seconds = 60;
    int outputs = 4;
    bool oneClock = false;
    bool load = false;
    // On PipeWire: the IO procs' streams are native PipeWire streams (false: streams through
    // its PulseAudio server, as before).
    bool nativeStreams = true;
    bool oneRate = false;       // every output at 48 kHz
    bool linkedOutputs = true;  // PipeWire: outputs are null sinks linked into the room
    bool busRecorder = true;    // another client records the room with a 10 ms buffer
    std::vector<int> quanta = {256, 512, 1024};  // PipeWire's graph; 0: its own choice
    std::vector<Server> servers = {Server::pulseAudio, Server::pipeWire};
    std::vector<Path> paths = {Path::engine, Path::model};
};
Config gConfig;

// One run's worst figures over its outputs, for the table at the end.
struct RunSummary {
    Server server;
    Path path;
    int quantum = 0;
    double medianUs = NAN, p95Us = NAN, driftUsPerSec = NAN, steadyDriftUsPerSec = NAN;
    double steadySec = NAN;
    int lost = 0, sent = 0, silentOutputs = 0;
    uint64_t underruns = 0;
    double processCpu = NAN, serverCpu = NAN;  // % of one core
    double offSec = 0;                         // the longest an output stood 1 ms or more off
    int slips = 0;                             // times an output went 1 ms or more off
    double returnSec = NAN;                    // the returned output within 200 µs after
    double loadStart = NAN, loadEnd = NAN;     // the machine's 1-minute load average
    int holds = 0;
};

// The machine's load average over the last minute.
double loadAverage() {
    std::ifstream file("/proc/loadavg");
    double load = NAN;
    file >> load;
    return load;
}
std::vector<RunSummary> gSummaries;

// CPU time (user + system) a process has used so far, seconds; NaN when it cannot be read.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return NAN;
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return NAN;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double utime = NAN, stime = NAN;
    for (int index = 3; rest >> field; ++index) {
        if (index == 14) utime = std::atof(field.c_str());
        if (index == 15) {
            stime = std::atof(field.c_str());
            break;
        }
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double cpuSeconds(const std::vector<pid_t>& pids) {
    double total = 0;
    for (const pid_t pid : pids) total += cpuSeconds(pid);
    return total;
}

struct Output {
    std::string sink;
    uint32_t rateHz = kRate;
    double offsetMs = 0;
    std::vector<std::string> load{};  // the pactl arguments that load its sink
};

std::vector<Output> outputsFor(int count) {
    std::vector<Output> outputs;
    for (int i = 0; i < count; ++i) {
        outputs.push_back({"out_" + std::to_string(i + 1),
                           i % 2 && !gConfig.oneRate ? 44100u : kRate,
                           i == 2 ? kPlannedDelayMs : 0.0});
    }
    return outputs;
}

std::vector<float> clickShape() {
    std::vector<float> shape(2 * kClickHalfTaps + 1);
    for (int j = -kClickHalfTaps; j <= kClickHalfTaps; ++j) {
        const double x = double(j) / (kClickHalfTaps + 1);
        const double window = 0.5 + 0.5 * std::cos(M_PI * x);
        const double a = 2 * M_PI * kClickCutoffHz / kRate * j;
        const double sinc = j == 0 ? 1.0 : std::sin(a) / a;
        shape[size_t(j + kClickHalfTaps)] = float(0.5 * window * sinc);
    }
    return shape;
}

std::vector<float> clickTrain(double seconds) {
    const std::vector<float> shape = clickShape();
    const auto frames = size_t(seconds * kRate);
    std::vector<float> samples(2 * frames, 0.0f);
    const auto period = size_t(kClickPeriodSec * kRate);
    for (size_t at = period; at + shape.size() < frames; at += period) {
        for (size_t j = 0; j < shape.size(); ++j)
            samples[2 * (at + j)] = samples[2 * (at + j) + 1] = shape[j];
    }
    return samples;
}

// Arrival times (in recorded frames, with fraction) of the clicks on one channel.
std::vector<double> arrivals(const std::vector<float>& room, int channels, int channel) {
    const std::vector<float> shape = clickShape();
    const size_t frames = room.size() / size_t(channels);
    const auto at = [&](long f) {
        return f < 0 || size_t(f) >= frames
                   ? 0.0
                   : double(room[size_t(f) * size_t(channels) + size_t(channel)]);
    };
    const auto correlation = [&](long lag) {
        double sum = 0;
        for (size_t j = 0; j < shape.size(); ++j) sum += shape[j] * at(lag + long(j));
        return sum;
    };
    std::vector<double> found;
    const auto skip = long(kClickPeriodSec * kRate / 2);
    // A click that the recording's end cuts off would be placed by what is left of it.
    const size_t reach = shape.size() + size_t(kClickHalfTaps) + 2;
    for (long f = 0; size_t(f) + reach < frames; ++f) {
        if (std::fabs(at(f)) < 0.1) continue;
        long best = f - long(shape.size());
        double bestValue = -1e9;
        for (long lag = f - long(shape.size()); lag <= f + long(kClickHalfTaps); ++lag) {
            const double c = correlation(lag);
            if (c > bestValue) bestValue = c, best = lag;
        }
        const double l = correlation(best - 1), r = correlation(best + 1);
        const double curve = l - 2 * bestValue + r;
        const double fraction = curve < 0 ? 0.5 * (l - r) / curve : 0.0;
        found.push_back(double(best) + fraction + kClickHalfTaps);
        f += skip;
    }
    return found;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const double at = p * double(values.size() - 1);
    const auto below = size_t(at);
    const double above = below + 1 < values.size() ? values[below + 1] : values[below];
    return values[below] + (at - double(below)) * (above - values[below]);
}

void serveMainQueueFor(double seconds, const std::function<void()>& tick = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        threadDispatcher().drainMainQueue();
        if (tick) tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The model's share: each output's latency is the engine's lateness for its slot (the sinks
// report none of their own), and the plan is redone whenever a lateness moved by 1 ms.
class ModelStandIn {
  public:
    ModelStandIn(MultiOutputEngine& engine, const std::vector<Output>& outputs)
        : engine_(engine), late_(outputs.size(), 0.0) {
        for (const Output& o : outputs) offsets_.push_back(o.offsetMs);
        push();
        // As the model does: a sink that went away and came back is opened again.
        monitor_.onDeviceListChanged = [this] { engine_.handleDeviceListChange(); };
        monitor_.start();
    }
    void tick() {
        engine_.watchReaders();
        bool moved = false;
        for (size_t i = 0; i < late_.size(); ++i) {
            const double late = engine_.lateMs(int(i));
            if (std::fabs(late - late_[i]) >= kLatenessStepMs) late_[i] = late, moved = true;
        }
        if (moved) {
            replans += 1;
            push();
        }
    }
    const std::vector<double>& lateness() const { return late_; }
    int replans = 0;

  private:
    void push() {
        const std::vector<bool> counted(offsets_.size(), true);
        const DelayPlan::GroupPlan plan =
            DelayPlan::plan(offsets_, late_, counted, PlaybackMode::together, false, {});
        for (size_t i = 0; i < plan.delays.size(); ++i)
            engine_.setPlannedDelayMs(int(i), plan.delays[i], late_[i]);
    }
    MultiOutputEngine& engine_;
    std::vector<double> offsets_;
    std::vector<double> late_;
    DeviceMonitor monitor_;
};

struct OutputFigures {
    double medianUs = NAN, p95Us = NAN, driftUsPerSec = NAN, largestStepUs = NAN;
    double steadyAfterSec = NAN, steadyDriftUsPerSec = NAN, steadyDriftSpreadUsPerSec = NAN;
    double standingUs = NAN, pitchPercent = NAN;
    int clicks = 0, lost = 0;
};

// The slope of a least-squares line through (times, values) from `fromSec` to `untilSec`,
// NaN values left out; NaN for fewer than 3 points.
double slopeOf(const std::vector<double>& times, const std::vector<double>& values, double fromSec,
               double untilSec) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t k = 0; k < values.size(); ++k) {
        if (times[k] < fromSec || times[k] >= untilSec || std::isnan(values[k])) continue;
        n += 1, sx += times[k], sy += values[k], sxx += times[k] * times[k];
        sxy += times[k] * values[k];
    }
    return n >= 3 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : NAN;
}

// A drift with how far it may be off: the slope of a least-squares line through (times, values)
// from `fromSec` to `untilSec`, and the half-width of its 95 % confidence interval. An
// output's errors wander (its device line follows report noise over seconds) rather than
// scatter independently from click to click, so the interval is widened by the errors'
// correlation from one click to the next, as if only the independent share of the clicks
// had been measured: a slope over a short span of wandering errors says little.
struct Drift {
    double slope = NAN, spread = NAN;
};

Drift driftOf(const std::vector<double>& times, const std::vector<double>& values, double fromSec,
              double untilSec) {
    Drift d;
    d.slope = slopeOf(times, values, fromSec, untilSec);
    if (std::isnan(d.slope)) return d;
    double n = 0, sx = 0, sy = 0;
    for (size_t k = 0; k < values.size(); ++k) {
        if (times[k] < fromSec || times[k] >= untilSec || std::isnan(values[k])) continue;
        n += 1, sx += times[k], sy += values[k];
    }
    const double mx = sx / n, my = sy / n;
    double sxx = 0, rr = 0, r1 = 0, previous = NAN;
    for (size_t k = 0; k < values.size(); ++k) {
        if (times[k] < fromSec || times[k] >= untilSec || std::isnan(values[k])) continue;
        const double r = values[k] - my - d.slope * (times[k] - mx);
        sxx += (times[k] - mx) * (times[k] - mx), rr += r * r;
        if (!std::isnan(previous)) r1 += r * previous;
        previous = r;
    }
    if (n < 4 || !(rr > 0)) return d;
    const double rho = std::clamp(r1 / rr, 0.0, 0.98);
    const double effective = std::max(3.0, n * (1 - rho) / (1 + rho));
    const double standardError = std::sqrt(rr / (n - 2) / sxx * n / effective);
    d.spread = 1.96 * standardError;
    return d;
}

struct StallFigures {
    double sizeUs = NAN, correctedAfterSec = NAN, overshootUs = NAN;
};

// Errors (µs) per output and click sent, NaN where the click was not found on that output.
struct Errors {
    std::vector<double> timesSec;  // the clicks' times since the engine started
    std::vector<std::vector<double>> perOutput;
    std::vector<std::vector<double>> arrivals;  // recorded frames, NaN where lost
};

Errors errorsOf(const std::vector<float>& room, const std::vector<Output>& outputs,
                double engineStartFrame, double untilSec) {
    const int channels = int(2 * outputs.size());
    std::vector<std::vector<double>> found;
    std::vector<double> all;
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::vector<double> a = arrivals(room, channels, int(2 * i));
        for (double& t : a) t -= outputs[i].offsetMs * kRate / 1000;  // as if undelayed
        all.insert(all.end(), a.begin(), a.end());
        found.push_back(std::move(a));
    }
    // The clicks sent lie on a grid a period apart (on the capture sink's clock, which keeps
    // within a few hundred ppm of the room's): the grid is the line through the clicks any
    // output played, each numbered by its place, so that a click no output played still
    // counts as sent, and lost on every output.
    const double period = kClickPeriodSec * kRate;
    const double window = period / 2;
    std::sort(all.begin(), all.end());
    std::vector<double> index, center;
    for (size_t k = 0; k < all.size();) {
        std::vector<double> group;
        const double first = all[k];
        while (k < all.size() && all[k] < first + window) group.push_back(all[k++]);
        const double at = percentile(group, 0.5);
        const double place =
            center.empty() ? 0.0 : index.front() + std::round((at - center.front()) / period);
        index.push_back(place), center.push_back(at);
    }
    Errors errors;
    errors.perOutput.resize(outputs.size());
    errors.arrivals.resize(outputs.size());
    double slope = slopeOf(index, center, -1e18, 1e18);
    if (std::isnan(slope) || std::fabs(slope / period - 1) > 0.01) slope = period;
    double intercept = 0;
    for (size_t k = 0; k < index.size(); ++k) intercept += center[k] - slope * index[k];
    intercept = index.empty() ? engineStartFrame : intercept / double(index.size());
    // Every grid point from the engine's start to the stall, and those after it that some
    // output played, up to the last one every output's search window fits in the recording:
    // the recording's end cuts a later click off the outputs that play it last, and it would
    // read as lost there.
    const double recorded = double(room.size() / size_t(channels));
    double latestOffset = 0;
    for (const Output& o : outputs)
        latestOffset = std::max(latestOffset, o.offsetMs * kRate / 1000);
    const double firstPlace = std::ceil((engineStartFrame - intercept) / slope);
    const double lastPlace =
        std::max(index.empty() ? firstPlace - 1 : index.back(),
                 std::floor((engineStartFrame + untilSec * kRate - intercept) / slope));
    std::vector<size_t> next(outputs.size(), 0);
    for (double place = firstPlace; place <= lastPlace; ++place) {
        const double anchor = intercept + slope * place;
        if (anchor + latestOffset + window > recorded) break;
        const double timeSec = (anchor - engineStartFrame) / kRate;
        std::vector<double> at(outputs.size(), NAN), present;
        for (size_t i = 0; i < outputs.size(); ++i) {
            while (next[i] < found[i].size() && found[i][next[i]] < anchor - window) ++next[i];
            if (next[i] < found[i].size() && found[i][next[i]] < anchor + window) {
                at[i] = found[i][next[i]];
                present.push_back(at[i]);
            }
        }
        if (present.empty() && timeSec >= untilSec) continue;
        const double middle = percentile(present, 0.5);
        errors.timesSec.push_back(timeSec);
        for (size_t i = 0; i < outputs.size(); ++i) {
            errors.perOutput[i].push_back((at[i] - middle) / kRate * 1e6);
            errors.arrivals[i].push_back(at[i]);
        }
    }
    return errors;
}

OutputFigures figuresOf(const std::vector<double>& times, const std::vector<double>& errors,
                        double untilSec) {
    OutputFigures f;
    // Steady: the first click after the last one beyond the limit.
    double lastBad = 0;
    for (size_t k = 0; k < errors.size() && times[k] < untilSec; ++k) {
        if (!(std::fabs(errors[k]) <= kSteadyUs)) lastBad = times[k];
    }
    f.steadyAfterSec = lastBad + kClickPeriodSec;
    if (f.steadyAfterSec >= untilSec) f.steadyAfterSec = NAN;  // never
    std::vector<double> magnitudes;
    double sx = 0, sy = 0, sxx = 0, sxy = 0, previous = NAN;
    f.largestStepUs = 0;
    for (size_t k = 0; k < errors.size(); ++k) {
        if (times[k] < 2.0 || times[k] >= untilSec) continue;
        f.clicks += 1;
        if (std::isnan(errors[k])) {
            f.lost += 1;
            continue;
        }
        if (!std::isnan(previous))
            f.largestStepUs = std::max(f.largestStepUs, std::fabs(errors[k] - previous));
        previous = errors[k];
        magnitudes.push_back(std::fabs(errors[k]));
        sx += times[k], sy += errors[k], sxx += times[k] * times[k], sxy += times[k] * errors[k];
    }
    const auto n = double(magnitudes.size());
    f.medianUs = percentile(magnitudes, 0.5);
    f.p95Us = percentile(magnitudes, 0.95);
    if (n >= 3) f.driftUsPerSec = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    if (!std::isnan(f.steadyAfterSec)) {
        const Drift d = driftOf(times, errors, f.steadyAfterSec, untilSec);
        f.steadyDriftUsPerSec = d.slope;
        f.steadyDriftSpreadUsPerSec = d.spread;
    }
    // Standing error: the largest median error over any 2 s.
    f.standingUs = 0;
    for (size_t k = 0; k < errors.size(); ++k) {
        if (times[k] < 2.0 || times[k] + 2.0 > untilSec) continue;
        std::vector<double> window;
        for (size_t j = k; j < errors.size() && times[j] < times[k] + 2.0; ++j) {
            if (!std::isnan(errors[j])) window.push_back(errors[j]);
        }
        if (!window.empty())
            f.standingUs = std::max(f.standingUs, std::fabs(percentile(window, 0.5)));
    }
    return f;
}

// The largest change of an output's click spacing over any second against its spacing over
// the whole run, in %, from 2 s to `untilSec`. `arrivals` are in recorded frames.
double pitchChangeOf(const std::vector<double>& times, const std::vector<double>& arrivals,
                     double untilSec) {
    std::vector<double> t, a;
    for (size_t k = 0; k < arrivals.size(); ++k) {
        // On the capture's clock, where the clicks are exactly a period apart.
        const double played =
            times[0] + std::round((times[k] - times[0]) / kClickPeriodSec) * kClickPeriodSec;
        if (times[k] >= 2.0 && times[k] < untilSec && !std::isnan(arrivals[k]))
            t.push_back(played), a.push_back(arrivals[k]);
    }
    const double overall = slopeOf(t, a, 2.0, untilSec);  // frames per second of the run
    if (std::isnan(overall) || overall <= 0) return NAN;
    const auto span = size_t(std::lround(1.0 / kClickPeriodSec));
    double worst = 0;
    for (size_t k = 0; k + span < a.size(); ++k) {
        const double rate = (a[k + span] - a[k]) / (t[k + span] - t[k]);
        worst = std::max(worst, std::fabs(rate / overall - 1));
    }
    return worst * 100;
}

StallFigures stallOf(const std::vector<double>& times, const std::vector<double>& errors,
                     double stallSec, double untilSec) {
    StallFigures s;
    double peak = 0;
    for (size_t k = 0; k < errors.size() && times[k] < untilSec; ++k) {
        if (times[k] >= stallSec && std::fabs(errors[k]) > std::fabs(peak)) peak = errors[k];
    }
    s.sizeUs = peak;
    double lastBad = stallSec;
    double overshoot = 0;
    for (size_t k = 0; k < errors.size() && times[k] < untilSec; ++k) {
        if (times[k] < stallSec) continue;
        if (!(std::fabs(errors[k]) <= kSteadyUs)) lastBad = times[k];
        if (peak != 0 && errors[k] * peak < 0)
            overshoot = std::max(overshoot, std::fabs(errors[k]));
    }
    s.correctedAfterSec = lastBad + kClickPeriodSec - stallSec;
    s.overshootUs = overshoot;
    return s;
}

// How an output stood off the others by a block from 2 s to `untilSec`: the longest time it
// stayed 1 ms or more off (from its first such click to the first one back within), and how
// many times it went off.
struct OffFigures {
    double longestSec = 0;
    int slips = 0;
};

OffFigures offOf(const std::vector<double>& times, const std::vector<double>& errors,
                 double untilSec) {
    OffFigures f;
    double offSince = NAN;
    for (size_t k = 0; k < errors.size() && times[k] < untilSec; ++k) {
        if (times[k] < 2.0 || std::isnan(errors[k])) continue;
        if (std::fabs(errors[k]) >= kOffUs) {
            if (std::isnan(offSince)) offSince = times[k], f.slips += 1;
            f.longestSec = std::max(f.longestSec, times[k] - offSince + kClickPeriodSec);
        } else {
            offSince = NAN;
        }
    }
    return f;
}

// An output whose sink came back at `backSec`: when it was first heard again, and after how
// long (from `backSec`) it was within 200 µs of the others for good; NaN when never.
struct ReturnFigures {
    double heardAfterSec = NAN, withinAfterSec = NAN, firstErrorUs = NAN;
};

ReturnFigures returnOf(const std::vector<double>& times, const std::vector<double>& errors,
                       double backSec) {
    ReturnFigures r;
    double lastBad = backSec;
    bool any = false;
    for (size_t k = 0; k < errors.size(); ++k) {
        if (times[k] < backSec) continue;
        if (!std::isnan(errors[k]) && std::isnan(r.heardAfterSec)) {
            r.heardAfterSec = times[k] - backSec;
            r.firstErrorUs = errors[k];
        }
        if (!std::isnan(r.heardAfterSec)) any = true;
        if (!(std::fabs(errors[k]) <= kSteadyUs)) lastBad = times[k];
    }
    if (any && lastBad < times.back()) r.withinAfterSec = lastBad + kClickPeriodSec - backSec;
    return r;
}

// A clock's rate against the host's, ppm, from how many frames a recorder of it has received
// at moments on the host's clock: the slope of a line through them.
class ClockRate {
  public:
    void add(double hostSec, double frames) {
        n_ += 1, sx_ += hostSec, sy_ += frames, sxx_ += hostSec * hostSec, sxy_ += hostSec * frames;
    }
    double ppm() const {
        const double slope = (n_ * sxy_ - sx_ * sy_) / (n_ * sxx_ - sx_ * sx_);
        return (slope / kRate - 1) * 1e6;
    }

  private:
    double n_ = 0, sx_ = 0, sy_ = 0, sxx_ = 0, sxy_ = 0;
};

// The application model on the bench's server: one row per output (its sink, its planned
// delay), stored as settings before the model is made, as at the application's start.
class ModelPath {
  public:
    explicit ModelPath(const std::vector<Output>& outputs) {
        char pattern[] = "/tmp/ondrel-sync-XXXXXX";
        if (::mkdtemp(pattern)) dir_ = pattern;
        {
            Settings settings(defaults_, keychain_);
            for (size_t i = 0; i < outputs.size(); ++i) {
                OutputSettings row;
                row.deviceUID = outputs[i].sink;
                row.delayMs = outputs[i].offsetMs;
                settings.saveOutput(int(i), row);
            }
            settings.setOutputCount(int(outputs.size()));
        }
        AppModel::Environment environment{defaults_, keychain_};
        environment.handleSignals = false;
        if (!dir_.empty()) environment.driftLogPath = dir_ + "/drift.csv";
        model = std::make_unique<AppModel>(std::move(environment));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (model->rows().size() < outputs.size() && std::chrono::steady_clock::now() < until)
            serveMainQueueFor(0.01);
    }
    ~ModelPath() {
        model.reset();
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    // Counts the model's re-plans (each a new list of engine delays).
    void tick() {
        const std::vector<double> delays = model->engineDelays();
        if (delays != lastDelays_) {
            if (!lastDelays_.empty()) replans += 1;
            lastDelays_ = delays;
        }
    }
    std::vector<double> lateness() const {
        std::vector<double> late;
        for (const auto& row : model->rows()) late.push_back(row.engineLateMs);
        return late;
    }

    std::unique_ptr<AppModel> model;
    int replans = 0;

  private:
    std::string dir_;
    MemoryDefaults defaults_;
    MemoryKeychain keychain_;
    std::vector<double> lastDelays_;
};

std::string quantumText(Server server, int quantum) {
    if (server != Server::pipeWire) return "";
    return quantum > 0 ? " at a " + std::to_string(quantum) + "-frame quantum"
                       : " at the graph's own quantum";
}

// One run's worst figures against the targets.
void printTargets(const RunSummary& r) {
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf(
        "targets: median %.1f <= %.0f us %s; p95 %.1f <= %.0f us %s; drift %.2f <= %.0f us/s "
        "%s; steady at %.1f <= %.0f s %s; clicks lost %d of %d %s; longest off %.1f <= %.1f s "
        "%s; back within 200 us after %.2f <= %.0f s %s\n",
        r.medianUs, kTargetMedianUs, verdict(r.medianUs <= kTargetMedianUs), r.p95Us, kTargetP95Us,
        verdict(r.p95Us <= kTargetP95Us), r.driftUsPerSec, kTargetDriftUsPerSec,
        verdict(r.driftUsPerSec <= kTargetDriftUsPerSec), r.steadySec, kTargetSteadySec,
        verdict(r.steadySec <= kTargetSteadySec), r.lost, r.sent, verdict(r.lost == 0), r.offSec,
        kTargetOffSec, verdict(r.offSec <= kTargetOffSec), r.returnSec, kTargetReturnSec,
        verdict(r.returnSec <= kTargetReturnSec));
}

// Loads a sink with pactl; returns its module's index (pactl prints it).
uint32_t loadSink(const PrivatePulseServer& server, const std::vector<std::string>& args) {
    return uint32_t(std::strtoul(server.pactl(args).c_str(), nullptr, 10));
}

// Links a null sink's monitor into the room's channels of output `index` in PipeWire's graph.
void linkIntoRoom(const PrivatePulseServer& server, const std::string& sink, size_t index) {
    for (int side = 0; side < 2; ++side) {
        const std::vector<std::string> link = {
            sink + (side ? ":monitor_FR" : ":monitor_FL"),
            "room:playback_AUX" + std::to_string(2 * index + side)};
        // The sink's ports appear a moment after the server said it made the sink.
        for (int attempt = 0; attempt < 50; ++attempt) {
            try {
                server.command("pw-link", link);
                break;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }
}

void runSync(benchmark::State& state, Server serverKind, Path path, int quantum) {
    const std::vector<Output> outputs = outputsFor(gConfig.outputs);
    std::vector<uint32_t> modules(outputs.size(), 0);
    std::vector<std::vector<std::string>> sinkLoads(outputs.size());
    const int channels = int(2 * outputs.size());
    std::string roomMap;
    for (int c = 0; c < channels; ++c) roomMap += (c ? ",aux" : "aux") + std::to_string(c);

    PrivatePulseServer::Options options;
    options.pipewire = serverKind == Server::pipeWire;
    if (gConfig.oneClock) {
        // The room carries the capture sink on two channels of its own after the outputs'.
        const std::string wholeMap =
            roomMap + ",aux" + std::to_string(channels) + ",aux" + std::to_string(channels + 1);
        options.sinks = {{"room", "Room", kRate, uint32_t(channels + 2), {}, wholeMap}};
        options.defaultSink = "room";
    } else {
        options.sinks = {
            {PrivatePulseServer::kDriverSink, "Ondrel", kRate, 2, {{"device.class", "abstract"}}}};
        options.defaultSink = PrivatePulseServer::kDriverSink;
    }
    PrivatePulseServer server(options);
    // PipeWire's PulseAudio server takes a remap sink's rate from its properties only.
    const auto rateProperty = [&server](uint32_t rateHz) {
        const std::string property = server.remapRateProperty(rateHz);
        return property.empty() ? property : " " + property;
    };
    if (gConfig.oneClock) {
        server.pactl({"load-module", "module-remap-sink",
                      std::string("sink_name=") + PrivatePulseServer::kDriverSink, "master=room",
                      "channels=2", "rate=48000",
                      "master_channel_map=aux" + std::to_string(channels) + ",aux" +
                          std::to_string(channels + 1),
                      "channel_map=front-left,front-right", "remix=no",
                      "sink_properties=\"device.description=Ondrel device.class=abstract" +
                          rateProperty(kRate) + "\""});
        server.pactl({"set-default-sink", PrivatePulseServer::kDriverSink});
    } else {
        server.pactl({"load-module", "module-null-sink", "sink_name=room", "rate=48000",
                      "channels=" + std::to_string(channels), "channel_map=" + roomMap,
                      "sink_properties=\"device.description=Room device.class=abstract\""});
    }
    const bool linked = gConfig.linkedOutputs && options.pipewire;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (linked) {
            // Null sinks of their own, their monitors linked into the room's channels.
            sinkLoads[i] = {"load-module",
                            "module-null-sink",
                            "sink_name=" + outputs[i].sink,
                            "rate=" + std::to_string(outputs[i].rateHz),
                            "channels=2",
                            "channel_map=front-left,front-right",
                            "sink_properties=\"device.description=Out" + std::to_string(i + 1) +
                                " device.class=sound\""};
        } else {
            sinkLoads[i] = {"load-module",
                            "module-remap-sink",
                            "sink_name=" + outputs[i].sink,
                            "master=room",
                            "channels=2",
                            "rate=" + std::to_string(outputs[i].rateHz),
                            "master_channel_map=aux" + std::to_string(2 * i) + ",aux" +
                                std::to_string(2 * i + 1),
                            "channel_map=front-left,front-right",
                            "remix=no",
                            "sink_properties=\"device.description=Out" + std::to_string(i + 1) +
                                " device.class=sound" + rateProperty(outputs[i].rateHz) + "\""};
        }
        modules[i] = loadSink(server, sinkLoads[i]);
        if (linked) linkIntoRoom(server, outputs[i].sink, i);
    }
    if (options.pipewire && quantum > 0) {
        server.command("pw-metadata",
                       {"-n", "settings", "0", "clock.force-quantum", std::to_string(quantum)});
    }
    PulseAudioSystem::Options audio;
    audio.serverAddress = server.serverAddress();
    audio.nativePipeWireStreams = gConfig.nativeStreams;
    PulseAudioSystem system(audio);
    ScopedAudioSystem installed(system);

    // Server-reported underflows of every stream of ours (and overflows of the capture's).
    // Underruns so far, counted on: an output's count starts again from 0 when its sink leaves
    // and its playback is made anew, so a plain sum would go back.
    std::array<uint64_t, 65> xrunsSeen{};
    uint64_t xrunsCounted = 0;
    const auto xruns = [&] {
        for (IOProcId id = 1; id <= 64; ++id) {
            const uint64_t now = system.xruns(id);
            xrunsCounted += now >= xrunsSeen[id] ? now - xrunsSeen[id] : now;
            xrunsSeen[id] = now;
        }
        return xrunsCounted;
    };

    for (auto _ : state) {
        std::optional<bench::CpuLoad> load;
        if (gConfig.load) {
            load.emplace(std::max(1, int(sysconf(_SC_NPROCESSORS_ONLN)) / 2));
            if (!load->running()) {
                state.SkipWithError("stress-ng did not start");
                break;
            }
        }
        const double loadStart = loadAverage();
        // The other client on the bus, as a desktop's meter or recorder.
        std::unique_ptr<PrivatePulseServer::Recorder> busRecorder;
        if (gConfig.busRecorder)
            busRecorder = server.record("room.monitor", kRate, 2, "", kBusRecorderMs);
        auto recorder = server.record("room.monitor", kRate, uint32_t(channels), roomMap);
        auto captureRecorder =
            server.record(std::string(PrivatePulseServer::kDriverSink) + ".monitor", kRate, 2, "");
        ClockRate roomRate, captureRate;
        serveMainQueueFor(0.3);
        auto player = server.play(PrivatePulseServer::kDriverSink, clickTrain(gConfig.seconds + 3),
                                  kRate, 2, 200);
        serveMainQueueFor(0.3);

        std::unique_ptr<MultiOutputEngine> ownEngine;
        std::unique_ptr<ModelPath> modelPath;
        if (path == Path::engine) {
            ownEngine = std::make_unique<MultiOutputEngine>();
            for (size_t i = 0; i < outputs.size(); ++i) {
                ownEngine->setOutputDevice(int(i), outputs[i].sink);
                ownEngine->setVolume(int(i), 1.0);
            }
        } else {
            // As a user starts it: a model that finds the driver already the default output
            // resumes sending by itself.
            server.pactl({"set-default-sink", outputs[0].sink});
            modelPath = std::make_unique<ModelPath>(outputs);
        }
        MultiOutputEngine& engine = ownEngine ? *ownEngine : modelPath->model->engine();
        const double engineStartFrame = double(recorder->framesSoFar());
        bench::HoldWatch holds;  // its seconds count from here, as the clicks' do
        const std::vector<pid_t> serverPids = server.pids();
        const double processCpuAtStart = cpuSeconds(getpid());
        const double serverCpuAtStart = cpuSeconds(serverPids);
        std::optional<ModelStandIn> model;
        if (ownEngine) {
            engine.start();
            model.emplace(engine, outputs);
        } else {
            modelPath->model->startStop();
            if (!modelPath->model->isRunning()) {
                state.SkipWithError("the model did not start sending");
                break;
            }
        }
        const auto lateness = [&] { return model ? model->lateness() : modelPath->lateness(); };
        double lastTick = 0;
        const auto started = std::chrono::steady_clock::now();
        const auto sinceStart = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                .count();
        };
        const bool dump = std::getenv("ONDREL_SYNC_DUMP") != nullptr;
        std::vector<double> lo(outputs.size(), 1e9), hi(outputs.size(), -1e9);
        double lastDump = 0;
        // The whole seconds in which the server reported underruns, to set beside the holds.
        std::vector<int> underrunSeconds;
        uint64_t underrunsSeen = 0;
        double lastUnderrunCheck = 0;
        const auto tick = [&] {
            if (const double t = holds.sinceStart(); t - lastUnderrunCheck >= 0.25) {
                lastUnderrunCheck = t;
                if (const uint64_t now = xruns(); now > underrunsSeen) {
                    underrunsSeen = now;
                    if (underrunSeconds.empty() || underrunSeconds.back() != int(t))
                        underrunSeconds.push_back(int(t));
                }
            }
            if (dump) {
                for (size_t i = 0; i < outputs.size(); ++i) {
                    const double e = engine.telemetry(int(i)).fillErrMs;
                    lo[i] = std::min(lo[i], e), hi[i] = std::max(hi[i], e);
                }
                if (sinceStart() - lastDump >= 1) {
                    lastDump = sinceStart();
                    std::printf("fill error ms at %5.1f s:", lastDump);
                    for (size_t i = 0; i < outputs.size(); ++i) {
                        std::printf("  %7.2f..%-7.2f", lo[i], hi[i]);
                        lo[i] = 1e9, hi[i] = -1e9;
                    }
                    // How far each device's times stray from their line (a reading of the
                    // render thread's own figure, for a closer look only).
                    std::printf("  times' noise us:");
                    for (size_t i = 0; i < outputs.size(); ++i)
                        std::printf(" %.0f", engine.ringEngine()->readers[i].present_noise * 1e6);
                    // The lines' rates against their nominal ones (the capture clock's, then
                    // each device's with the step its reader takes), ppm.
                    const re_engine* re = engine.ringEngine();
                    std::printf("  capture steps %u",
                                re->clock.pub_discontinuities.load(std::memory_order_relaxed));
                    std::printf("  ppm: capture %.1f, devices/steps",
                                (re->readers[0].snap_period * kRate - 1) * 1e6);
                    for (size_t i = 0; i < outputs.size(); ++i)
                        std::printf(" %.1f/%.1f",
                                    (re->readers[i].present_period * outputs[i].rateHz - 1) * 1e6,
                                    engine.telemetry(int(i)).ppm);
                    std::printf("\n");
                }
            }
            // The clocks' rates, once the recorders' first blocks are behind them.
            if (const double t = sinceStart(); t > 3) {
                roomRate.add(t, double(recorder->framesSoFar()));
                captureRate.add(t, double(captureRecorder->framesSoFar()));
            }
            if (sinceStart() - lastTick < kModelTickSec) return;
            lastTick = sinceStart();
            if (model) {
                model->tick();
            } else {
                modelPath->tick();
            }
        };
        const double stallAt = std::max(3.0, 0.55 * gConfig.seconds);
        const double leaveAt = std::max(stallAt + 2.0, 0.7 * gConfig.seconds);
        serveMainQueueFor(2.0, tick);
        const uint64_t xrunsAtTwo = xruns();
        serveMainQueueFor(stallAt - 2.0, tick);
        const uint64_t xrunsBeforeStall = xruns() - xrunsAtTwo;
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (!engine.isOpen(int(i)))
                std::fprintf(stderr, "%s did not open\n", outputs[i].sink.c_str());
        }
        // The stall: the sink stops taking sound for a moment and then goes on where it was.
        const std::string stalled = outputs[size_t(kStalledOutput)].sink;
        // Where the stall lies in the recording, counted as the clicks' times are.
        const double stallSec = (double(recorder->framesSoFar()) - engineStartFrame) / kRate;
        server.pactl({"suspend-sink", stalled, "1"});
        std::this_thread::sleep_for(std::chrono::duration<double>(kStallSec));
        server.pactl({"suspend-sink", stalled, "0"});
        serveMainQueueFor(leaveAt - stallAt, tick);
        // The last output's sink leaves and comes back, as a speaker switched off and on.
        const size_t leaving = outputs.size() - 1;
        const double leftSec = (double(recorder->framesSoFar()) - engineStartFrame) / kRate;
        server.pactl({"unload-module", std::to_string(modules[leaving])});
        serveMainQueueFor(kAwaySec, tick);
        modules[leaving] = loadSink(server, sinkLoads[leaving]);
        if (linked) linkIntoRoom(server, outputs[leaving].sink, leaving);
        const double backSec = (double(recorder->framesSoFar()) - engineStartFrame) / kRate;
        serveMainQueueFor(std::max(5.0, gConfig.seconds - leaveAt - kAwaySec), tick);

        std::vector<MultiOutputEngine::Telemetry> telemetry;
        for (size_t i = 0; i < outputs.size(); ++i) telemetry.push_back(engine.telemetry(int(i)));
        const uint64_t xrunsAfterStall = xruns() - xrunsAtTwo - xrunsBeforeStall;
        const std::vector<double> lateAtEnd = lateness();
        const int replans = model ? model->replans : modelPath->replans;
        const double cpuSpanSec = sinceStart();
        const double processCpu = (cpuSeconds(getpid()) - processCpuAtStart) / cpuSpanSec * 100;
        const double serverCpu = (cpuSeconds(serverPids) - serverCpuAtStart) / cpuSpanSec * 100;
        if (ownEngine) {
            engine.stop();
        } else {
            modelPath->model->startStop();
        }
        holds.stop();
        const bool loadHeld = !load || load->running();
        load.reset();
        const std::vector<float> room = recorder->stop();
        captureRecorder->stop();
        busRecorder.reset();
        const double loadEnd = loadAverage();
        player.reset();
        state.SetIterationTime(sinceStart());

        const Errors errors = errorsOf(room, outputs, engineStartFrame, stallSec);
        if (std::getenv("ONDREL_SYNC_DUMP")) {  // every click's errors, for a closer look
            for (size_t k = 0; k < errors.timesSec.size(); ++k) {
                std::printf("%8.3f", errors.timesSec[k]);
                for (const auto& e : errors.perOutput) std::printf(" %10.1f", e[k]);
                std::printf("\n");
            }
        }
        std::printf(
            "\nSync between %zu outputs on one clock, %s%s, %s path, %.0f s, a click every %.0f ms "
            "(errors against the outputs' median, after each output's planned delay)%s%s; load "
            "average %.2f at the start, %.2f at the end\n",
            outputs.size(), nameOf(serverKind), quantumText(serverKind, quantum).c_str(),
            nameOf(path), gConfig.seconds, kClickPeriodSec * 1000,
            gConfig.load ? ", half the cores loaded by stress-ng" : "",
            gConfig.busRecorder ? ", another client recording the room with a 10 ms buffer" : "",
            loadStart, loadEnd);
        std::printf("%-6s %6s %6s | %9s %8s %9s %11s %15s %9s %8s %6s %11s | %7s %7s\n", "output",
                    "rate", "plan", "median us", "p95 us", "standing", "drift us/s",
                    "steady drift ±", "step us", "pitch %", "lost", "steady at s", "late ms",
                    "ppm");
        double worstMedian = 0, worstP95 = 0, worstDrift = 0, worstSteady = 0;
        double worstSteadyDrift = 0, worstSteadyDriftSpread = NAN, worstStanding = 0;
        double worstPitch = 0, worstOff = 0;
        int lost = 0, sent = 0, silent = 0, slips = 0;
        for (size_t i = 0; i < outputs.size(); ++i) {
            OutputFigures f = figuresOf(errors.timesSec, errors.perOutput[i], stallSec);
            f.pitchPercent = pitchChangeOf(errors.timesSec, errors.arrivals[i], stallSec);
            std::printf(
                "%-6s %6u %6.1f | %9.1f %8.1f %9.1f %11.2f %7.2f ± %5.2f %9.1f %8.3f %3d/%-3d "
                "%10.1f | "
                "%7.1f %7.1f\n",
                outputs[i].sink.c_str(), outputs[i].rateHz, outputs[i].offsetMs, f.medianUs,
                f.p95Us, f.standingUs, f.driftUsPerSec, f.steadyDriftUsPerSec,
                f.steadyDriftSpreadUsPerSec, f.largestStepUs, f.pitchPercent, f.lost, f.clicks,
                f.steadyAfterSec, lateAtEnd[i], telemetry[i].ppm);
            worstMedian = std::max(worstMedian, f.medianUs);
            worstP95 = std::max(worstP95, f.p95Us);
            worstDrift = std::max(worstDrift, std::fabs(f.driftUsPerSec));
            if (std::fabs(f.steadyDriftUsPerSec) >= worstSteadyDrift) {
                worstSteadyDrift = std::fabs(f.steadyDriftUsPerSec);
                worstSteadyDriftSpread = f.steadyDriftSpreadUsPerSec;
            }
            worstStanding = std::max(worstStanding, f.standingUs);
            worstPitch = std::max(worstPitch, f.pitchPercent);
            const OffFigures off = offOf(errors.timesSec, errors.perOutput[i], stallSec);
            worstOff = std::max(worstOff, off.longestSec);
            slips += off.slips;
            lost += f.lost;
            sent += f.clicks;
            if (f.clicks > 0 && f.lost == f.clicks) silent += 1;
            worstSteady =
                std::isnan(f.steadyAfterSec) ? stallSec : std::max(worstSteady, f.steadyAfterSec);
        }
        std::printf("underruns reported by the server: %llu from 2 s to the stall, %llu after it\n",
                    static_cast<unsigned long long>(xrunsBeforeStall),
                    static_cast<unsigned long long>(xrunsAfterStall));
        if (!loadHeld) std::printf("stress-ng ended before the run did: the load did not hold\n");
        const StallFigures s =
            stallOf(errors.timesSec, errors.perOutput[size_t(kStalledOutput)], stallSec, leftSec);
        std::printf(
            "stall of %s at %.1f s (%.0f ms asked): came out %.0f us, within %.0f us after "
            "%.2f s, overshoot %.0f us\n",
            stalled.c_str(), stallSec, kStallSec * 1000, s.sizeUs, kSteadyUs, s.correctedAfterSec,
            s.overshootUs);
        const ReturnFigures back = returnOf(errors.timesSec, errors.perOutput[leaving], backSec);
        std::printf(
            "%s left at %.1f s and came back at %.1f s: heard again after %.2f s (%.0f us off), "
            "within %.0f us for good after %.2f s\n",
            outputs[leaving].sink.c_str(), leftSec, backSec, back.heardAfterSec, back.firstErrorUs,
            kSteadyUs, back.withinAfterSec);
        std::printf("outputs 1 ms or more off: %d times, the longest %.1f s\n", slips, worstOff);
        std::printf("model re-plans: %d\n", replans);
        int reprimes = 0;
        for (const MultiOutputEngine::Telemetry& t : telemetry) reprimes += t.reprimes;
        std::printf("readers started over after standing still: %d\n", reprimes);
        std::printf("steps of an output's timing met at once (telemetry):");
        for (const MultiOutputEngine::Telemetry& t : telemetry) std::printf(" %d", t.steps);
        std::printf("; capture stamps held off the line: %u runs\n",
                    engine.ringEngine()->clock.pub_strays_ignored.load(std::memory_order_relaxed));
        std::printf("CPU: this process %.1f %% of a core, the server %.1f %%\n", processCpu,
                    serverCpu);
        std::printf("%s\n", holds.summary().c_str());
        if (!underrunSeconds.empty()) {
            std::printf("underruns in these seconds of the run:");
            for (int second : underrunSeconds) std::printf(" %d", second);
            std::printf("\n");
        }
        std::printf(
            "clocks against the host's: room %+.1f ppm, capture sink %+.1f ppm (%s); the outputs' "
            "rate corrections (ppm column) should come near %+.1f ppm\n",
            roomRate.ppm(), captureRate.ppm(), gConfig.oneClock ? "one clock" : "two null sinks",
            captureRate.ppm() - roomRate.ppm());
        RunSummary summary{serverKind, path};
        summary.medianUs = worstMedian, summary.p95Us = worstP95,
        summary.driftUsPerSec = worstDrift;
        summary.steadyDriftUsPerSec = worstSteadyDrift, summary.steadySec = worstSteady;
        summary.lost = lost, summary.sent = sent, summary.silentOutputs = silent;
        summary.underruns = xrunsBeforeStall;
        summary.processCpu = processCpu, summary.serverCpu = serverCpu;
        summary.quantum = quantum, summary.offSec = worstOff, summary.slips = slips;
        summary.returnSec = back.withinAfterSec;
        summary.loadStart = loadStart, summary.loadEnd = loadEnd;
        summary.holds = int(holds.holds().size());
        gSummaries.push_back(summary);
        printTargets(summary);
        state.counters["median_us"] = worstMedian;
        state.counters["p95_us"] = worstP95;
        state.counters["drift_us_per_s"] = worstDrift;
        state.counters["steady_drift_us_per_s"] = worstSteadyDrift;
        state.counters["steady_drift_ci95_us_per_s"] = worstSteadyDriftSpread;
        state.counters["standing_us"] = worstStanding;
        state.counters["pitch_percent"] = worstPitch;
        state.counters["lost_clicks"] = lost;
        state.counters["underruns"] = double(xrunsBeforeStall);
        state.counters["steady_s"] = worstSteady;
        state.counters["stall_fix_s"] = s.correctedAfterSec;
        state.counters["stall_overshoot_us"] = s.overshootUs;
        state.counters["machine_holds"] = double(holds.holds().size());
        state.counters["off_s"] = worstOff;
        state.counters["slips"] = slips;
        state.counters["return_s"] = back.withinAfterSec;
        state.counters["longest_hold_ms"] = holds.longestMs();
    }
}
// Both servers' and both paths' worst figures, side by side.
void printSummaries() {
    if (gSummaries.empty()) return;
    std::printf(
        "\nWorst output of each run (median, p95 and drift from 2 s to the stall; lost of the "
        "clicks sent, summed over the outputs; CPU in %% of one core)\n");
    std::printf(
        "%-10s %5s %-6s | %9s %8s %10s %12s %9s %11s %7s %9s %6s %6s %8s | %7s %7s | %9s %5s\n",
        "server", "quant", "path", "median us", "p95 us", "drift us/s", "steady drift", "steady s",
        "lost/sent", "silent", "underruns", "off s", "slips", "return s", "process", "server",
        "load", "holds");
    for (const RunSummary& r : gSummaries) {
        std::printf(
            "%-10s %5d %-6s | %9.1f %8.1f %10.2f %12.2f %9.1f %5d/%-5d %7d %9llu %6.1f %6d %8.2f "
            "| %7.1f %7.1f | %4.1f-%-4.1f %5d\n",
            nameOf(r.server), r.quantum, nameOf(r.path), r.medianUs, r.p95Us, r.driftUsPerSec,
            r.steadyDriftUsPerSec, r.steadySec, r.lost, r.sent, r.silentOutputs,
            static_cast<unsigned long long>(r.underruns), r.offSec, r.slips, r.returnSec,
            r.processCpu, r.serverCpu, r.loadStart, r.loadEnd, r.holds);
    }
    std::printf(
        "targets: median <= %.0f us, p95 <= %.0f us, drift <= %.0f us/s, steady <= %.0f s, "
        "no click lost, off <= %.1f s, return <= %.0f s\n",
        kTargetMedianUs, kTargetP95Us, kTargetDriftUsPerSec, kTargetSteadySec, kTargetOffSec,
        kTargetReturnSec);
}

}  // namespace
}  // namespace ondrel

int main(int argc, char** argv) {
    using namespace ondrel;
    gConfig.seconds = bench::envNumber("ONDREL_SYNC_SECONDS", gConfig.seconds);
    gConfig.outputs = int(bench::envNumber("ONDREL_SYNC_OUTPUTS", gConfig.outputs));
    gConfig.oneClock = bench::envNumber("ONDREL_SYNC_ONE_CLOCK", 0) != 0;
    gConfig.load = bench::envNumber("ONDREL_SYNC_LOAD", 0) != 0;
    gConfig.oneRate = bench::envNumber("ONDREL_SYNC_ONE_RATE", 0) != 0;
    gConfig.linkedOutputs = bench::envNumber("ONDREL_SYNC_REMAP", 0) == 0;
    gConfig.busRecorder = bench::envNumber("ONDREL_SYNC_BUS_RECORDER", 1) != 0;
    std::string quanta = std::getenv("ONDREL_SYNC_QUANTA") ? std::getenv("ONDREL_SYNC_QUANTA") : "";
    std::string server =
        std::getenv("ONDREL_SYNC_SERVER") ? std::getenv("ONDREL_SYNC_SERVER") : "both";
    std::string path = std::getenv("ONDREL_SYNC_PATH") ? std::getenv("ONDREL_SYNC_PATH") : "both";
    std::string streams =
        std::getenv("ONDREL_SYNC_STREAMS") ? std::getenv("ONDREL_SYNC_STREAMS") : "native";
    // Our own flags go before Google Benchmark sees the rest.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sync-seconds=", 15) == 0) {
            gConfig.seconds = std::atof(argv[i] + 15);
        } else if (std::strncmp(argv[i], "--sync-outputs=", 15) == 0) {
            gConfig.outputs = std::atoi(argv[i] + 15);
        } else if (std::strcmp(argv[i], "--sync-one-clock") == 0) {
            gConfig.oneClock = true;
        } else if (std::strcmp(argv[i], "--sync-remap") == 0) {
            gConfig.linkedOutputs = false;
        } else if (std::strcmp(argv[i], "--sync-one-rate") == 0) {
            gConfig.oneRate = true;
        } else if (std::strcmp(argv[i], "--sync-load") == 0) {
            gConfig.load = true;
        } else if (std::strcmp(argv[i], "--sync-no-bus-recorder") == 0) {
            gConfig.busRecorder = false;
        } else if (std::strncmp(argv[i], "--sync-quanta=", 14) == 0) {
            quanta = argv[i] + 14;
        } else if (std::strncmp(argv[i], "--sync-server=", 14) == 0) {
            server = argv[i] + 14;
        } else if (std::strncmp(argv[i], "--sync-path=", 12) == 0) {
            path = argv[i] + 12;
        } else if (std::strncmp(argv[i], "--sync-streams=", 15) == 0) {
            streams = argv[i] + 15;
        } else {
            rest.push_back(argv[i]);
        }
    }
    gConfig.seconds = std::max(15.0, gConfig.seconds);
    if (!quanta.empty()) {
        gConfig.quanta.clear();
        std::istringstream list(quanta);
        for (std::string item; std::getline(list, item, ',');)
            gConfig.quanta.push_back(std::max(0, std::atoi(item.c_str())));
        if (gConfig.quanta.empty()) gConfig.quanta = {0};
    }
    gConfig.outputs = std::clamp(gConfig.outputs, 2, 8);
    const auto choose = [](const std::string& text, auto first, auto second, const char* firstName,
                           const char* secondName) {
        using Choice = decltype(first);
        if (text == firstName) return std::vector<Choice>{first};
        if (text == secondName) return std::vector<Choice>{second};
        if (text != "both") std::fprintf(stderr, "unknown choice \"%s\": both run\n", text.c_str());
        return std::vector<Choice>{first, second};
    };
    gConfig.servers =
        choose(server, Server::pulseAudio, Server::pipeWire, "pulseaudio", "pipewire");
    gConfig.paths = choose(path, Path::engine, Path::model, "engine", "model");
    if (streams != "native" && streams != "pulse") {
        std::fprintf(stderr, "unknown streams \"%s\": native ones run\n", streams.c_str());
    }
    gConfig.nativeStreams = streams != "pulse";
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    for (const Server s : gConfig.servers) {
        const bool installed = s == Server::pulseAudio
                                   ? testkit::PrivatePulseServer::available()
                                   : testkit::PrivatePulseServer::pipewireAvailable();
        if (!installed) {
            std::fprintf(stderr, "%s is not installed: not measured\n", nameOf(s));
            continue;
        }
        const std::vector<int> quantaHere =
            s == Server::pipeWire ? gConfig.quanta : std::vector<int>{0};
        for (const int q : quantaHere) {
            for (const Path p : gConfig.paths) {
                std::string name = std::string("BM_SyncBetweenOutputs/") + nameOf(s) + "/";
                if (s == Server::pipeWire) name += "quantum_" + std::to_string(q) + "/";
                benchmark::RegisterBenchmark(
                    (name + nameOf(p)).c_str(),
                    [s, p, q](benchmark::State& state) { runSync(state, s, p, q); })
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kSecond);
            }
        }
    }
    if (gConfig.load && !bench::CpuLoad::available()) {
        std::fprintf(stderr, "--sync-load needs stress-ng (scripts/setup installs it)\n");
        return 1;
    }
    threadDispatcher();  // this thread serves the main queue
    benchmark::RunSpecifiedBenchmarks();
    printSummaries();
    benchmark::Shutdown();
    return 0;
}
