// How closely the outputs play together, measured from outside on a private PulseAudio daemon.
// Every output is a remapped sink of one multichannel null sink (the room), so all of them run
// on one clock and one recording of the room's monitor shows them side by side, each on its own
// pair of channels. The outputs alternate between 48 and 44.1 kHz; the third one is planned
// 20 ms later than the others. A click train plays into the capture sink; the engine plays it
// on every output while a small stand-in for the application model re-plans the delays from
// the engine's lateness, as the model's telemetry tick does.
//
// Each click's arrival on each output is found to a fraction of a sample by cross-correlation
// with the click, refined by a parabola through the peak. An output's error for a click is its
// arrival, less its planned delay, against the median of all outputs. Per output the program
// prints, from 2 s after the start to the stall, the median and 95th percentile of the error's
// size, its drift (the slope of a line through the errors, µs/s), the largest step between
// neighbouring clicks and the clicks lost, and when it became steady (within 200 µs from then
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
// Run from a Release build. The run lasts 60 s; --sync-seconds=N or ONDREL_SYNC_SECONDS=N
// shortens it, --sync-outputs=N (2...8) or ONDREL_SYNC_OUTPUTS=N sets the number of outputs.
// --sync-load (ONDREL_SYNC_LOAD=1) loads every core with `stress-ng --cpu N` for the run;
// the load ends with the run, also when it fails. Through every run a thread at real-time
// priority watches for holds of the whole machine (a host taking a virtual machine's processors
// away), which no load of ours can cause: the program prints how many there were and in which
// seconds, so that a jump on the outputs can be set beside them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/delay_plan.h"
#include "core/engine/multi_output_engine.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/dispatch/main_loop.h"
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

struct Config {
    double seconds = 60;
    int outputs = 4;
    bool oneClock = false;
    bool load = false;
};
Config gConfig;

struct Output {
    std::string sink;
    uint32_t rateHz = kRate;
    double offsetMs = 0;
};

std::vector<Output> outputsFor(int count) {
    std::vector<Output> outputs;
    for (int i = 0; i < count; ++i) {
        outputs.push_back({"out_" + std::to_string(i + 1), i % 2 ? 44100u : kRate,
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
    }
    void tick() {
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

// Errors (µs) per output and click, NaN where the click was not found on that output.
struct Errors {
    std::vector<double> timesSec;  // the clicks' times since the engine started
    std::vector<std::vector<double>> perOutput;
    std::vector<std::vector<double>> arrivals;  // recorded frames, NaN where lost
};

Errors errorsOf(const std::vector<float>& room, const std::vector<Output>& outputs,
                double engineStartFrame) {
    const int channels = int(2 * outputs.size());
    std::vector<std::vector<double>> found;
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::vector<double> a = arrivals(room, channels, int(2 * i));
        for (double& t : a) t -= outputs[i].offsetMs * kRate / 1000;  // as if undelayed
        found.push_back(std::move(a));
    }
    // Clicks are gathered around output 0's, within half a period.
    Errors errors;
    errors.perOutput.resize(outputs.size());
    errors.arrivals.resize(outputs.size());
    const double window = kClickPeriodSec * kRate / 2;
    std::vector<size_t> next(outputs.size(), 0);
    for (const double anchor : found[0]) {
        std::vector<double> at(outputs.size(), NAN), present;
        for (size_t i = 0; i < outputs.size(); ++i) {
            while (next[i] < found[i].size() && found[i][next[i]] < anchor - window) ++next[i];
            if (next[i] < found[i].size() && found[i][next[i]] < anchor + window) {
                at[i] = found[i][next[i]];
                present.push_back(at[i]);
            }
        }
        const double middle = percentile(present, 0.5);
        errors.timesSec.push_back((anchor - engineStartFrame) / kRate);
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
                     double stallSec) {
    StallFigures s;
    double peak = 0;
    for (size_t k = 0; k < errors.size(); ++k) {
        if (times[k] >= stallSec && std::fabs(errors[k]) > std::fabs(peak)) peak = errors[k];
    }
    s.sizeUs = peak;
    double lastBad = stallSec;
    double overshoot = 0;
    for (size_t k = 0; k < errors.size(); ++k) {
        if (times[k] < stallSec) continue;
        if (!(std::fabs(errors[k]) <= kSteadyUs)) lastBad = times[k];
        if (peak != 0 && errors[k] * peak < 0)
            overshoot = std::max(overshoot, std::fabs(errors[k]));
    }
    s.correctedAfterSec = lastBad + kClickPeriodSec - stallSec;
    s.overshootUs = overshoot;
    return s;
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

void runSync(benchmark::State& state) {
    const std::vector<Output> outputs = outputsFor(gConfig.outputs);
    const int channels = int(2 * outputs.size());
    std::string roomMap;
    for (int c = 0; c < channels; ++c) roomMap += (c ? ",aux" : "aux") + std::to_string(c);

    PrivatePulseServer::Options options;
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
    if (gConfig.oneClock) {
        server.pactl({"load-module", "module-remap-sink",
                      std::string("sink_name=") + PrivatePulseServer::kDriverSink, "master=room",
                      "channels=2", "rate=48000",
                      "master_channel_map=aux" + std::to_string(channels) + ",aux" +
                          std::to_string(channels + 1),
                      "channel_map=front-left,front-right", "remix=no",
                      "sink_properties=\"device.description=Ondrel device.class=abstract\""});
        server.pactl({"set-default-sink", PrivatePulseServer::kDriverSink});
    } else {
        server.pactl({"load-module", "module-null-sink", "sink_name=room", "rate=48000",
                      "channels=" + std::to_string(channels), "channel_map=" + roomMap,
                      "sink_properties=\"device.description=Room device.class=abstract\""});
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        server.pactl(
            {"load-module", "module-remap-sink", "sink_name=" + outputs[i].sink, "master=room",
             "channels=2", "rate=" + std::to_string(outputs[i].rateHz),
             "master_channel_map=aux" + std::to_string(2 * i) + ",aux" + std::to_string(2 * i + 1),
             "channel_map=front-left,front-right", "remix=no",
             "sink_properties=\"device.description=Out" + std::to_string(i + 1) +
                 " device.class=sound\""});
    }
    PulseAudioSystem::Options audio;
    audio.serverAddress = server.serverAddress();
    PulseAudioSystem system(audio);
    ScopedAudioSystem installed(system);

    // Server-reported underflows of every stream of ours (and overflows of the capture's).
    const auto xruns = [&system] {
        uint64_t total = 0;
        for (IOProcId id = 1; id <= 64; ++id) total += system.xruns(id);
        return total;
    };

    for (auto _ : state) {
        std::optional<bench::CpuLoad> load;
        if (gConfig.load) {
            load.emplace(int(sysconf(_SC_NPROCESSORS_ONLN)));
            if (!load->running()) {
                state.SkipWithError("stress-ng did not start");
                break;
            }
        }
        auto recorder = server.record("room.monitor", kRate, uint32_t(channels), roomMap);
        auto captureRecorder =
            server.record(std::string(PrivatePulseServer::kDriverSink) + ".monitor", kRate, 2, "");
        ClockRate roomRate, captureRate;
        serveMainQueueFor(0.3);
        auto player = server.play(PrivatePulseServer::kDriverSink, clickTrain(gConfig.seconds + 3),
                                  kRate, 2, 200);
        serveMainQueueFor(0.3);

        MultiOutputEngine engine;
        for (size_t i = 0; i < outputs.size(); ++i) {
            engine.setOutputDevice(int(i), outputs[i].sink);
            engine.setVolume(int(i), 1.0);
        }
        const double engineStartFrame = double(recorder->framesSoFar());
        bench::HoldWatch holds;  // its seconds count from here, as the clicks' do
        engine.start();
        ModelStandIn model(engine, outputs);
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
            model.tick();
        };
        const double stallAt = std::max(3.0, 0.7 * gConfig.seconds);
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
        serveMainQueueFor(std::max(2.0, gConfig.seconds - stallAt), tick);

        std::vector<MultiOutputEngine::Telemetry> telemetry;
        for (size_t i = 0; i < outputs.size(); ++i) telemetry.push_back(engine.telemetry(int(i)));
        const uint64_t xrunsAfterStall = xruns() - xrunsAtTwo - xrunsBeforeStall;
        engine.stop();
        holds.stop();
        const bool loadHeld = !load || load->running();
        load.reset();
        const std::vector<float> room = recorder->stop();
        captureRecorder->stop();
        player.reset();
        state.SetIterationTime(sinceStart());

        const Errors errors = errorsOf(room, outputs, engineStartFrame);
        if (std::getenv("ONDREL_SYNC_DUMP")) {  // every click's errors, for a closer look
            for (size_t k = 0; k < errors.timesSec.size(); ++k) {
                std::printf("%8.3f", errors.timesSec[k]);
                for (const auto& e : errors.perOutput) std::printf(" %10.1f", e[k]);
                std::printf("\n");
            }
        }
        std::printf(
            "\nSync between %zu outputs on one clock, %.0f s, a click every %.0f ms "
            "(errors against the outputs' median, after each output's planned delay)%s\n",
            outputs.size(), gConfig.seconds, kClickPeriodSec * 1000,
            gConfig.load ? ", every core loaded by stress-ng" : "");
        std::printf("%-6s %6s %6s | %9s %8s %9s %11s %15s %9s %8s %6s %11s | %7s %7s\n", "output",
                    "rate", "plan", "median us", "p95 us", "standing", "drift us/s",
                    "steady drift ±", "step us", "pitch %", "lost", "steady at s", "late ms",
                    "ppm");
        double worstMedian = 0, worstP95 = 0, worstDrift = 0, worstSteady = 0;
        double worstSteadyDrift = 0, worstSteadyDriftSpread = NAN, worstStanding = 0;
        double worstPitch = 0;
        int lost = 0;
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
                f.steadyAfterSec, model.lateness()[i], telemetry[i].ppm);
            worstMedian = std::max(worstMedian, f.medianUs);
            worstP95 = std::max(worstP95, f.p95Us);
            worstDrift = std::max(worstDrift, std::fabs(f.driftUsPerSec));
            if (std::fabs(f.steadyDriftUsPerSec) >= worstSteadyDrift) {
                worstSteadyDrift = std::fabs(f.steadyDriftUsPerSec);
                worstSteadyDriftSpread = f.steadyDriftSpreadUsPerSec;
            }
            worstStanding = std::max(worstStanding, f.standingUs);
            worstPitch = std::max(worstPitch, f.pitchPercent);
            lost += f.lost;
            worstSteady =
                std::isnan(f.steadyAfterSec) ? stallSec : std::max(worstSteady, f.steadyAfterSec);
        }
        std::printf("underruns reported by the server: %llu from 2 s to the stall, %llu after it\n",
                    static_cast<unsigned long long>(xrunsBeforeStall),
                    static_cast<unsigned long long>(xrunsAfterStall));
        if (!loadHeld) std::printf("stress-ng ended before the run did: the load did not hold\n");
        const StallFigures s =
            stallOf(errors.timesSec, errors.perOutput[size_t(kStalledOutput)], stallSec);
        std::printf(
            "stall of %s at %.1f s (%.0f ms asked): came out %.0f us, within %.0f us after "
            "%.2f s, overshoot %.0f us\n",
            stalled.c_str(), stallSec, kStallSec * 1000, s.sizeUs, kSteadyUs, s.correctedAfterSec,
            s.overshootUs);
        std::printf("model re-plans: %d\n", model.replans);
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
        state.counters["longest_hold_ms"] = holds.longestMs();
    }
}
BENCHMARK(runSync)
    ->Name("BM_SyncBetweenOutputs")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ondrel

int main(int argc, char** argv) {
    using namespace ondrel;
    gConfig.seconds = bench::envNumber("ONDREL_SYNC_SECONDS", gConfig.seconds);
    gConfig.outputs = int(bench::envNumber("ONDREL_SYNC_OUTPUTS", gConfig.outputs));
    gConfig.oneClock = bench::envNumber("ONDREL_SYNC_ONE_CLOCK", 0) != 0;
    gConfig.load = bench::envNumber("ONDREL_SYNC_LOAD", 0) != 0;
    // Our own flags go before Google Benchmark sees the rest.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sync-seconds=", 15) == 0) {
            gConfig.seconds = std::atof(argv[i] + 15);
        } else if (std::strncmp(argv[i], "--sync-outputs=", 15) == 0) {
            gConfig.outputs = std::atoi(argv[i] + 15);
        } else if (std::strcmp(argv[i], "--sync-one-clock") == 0) {
            gConfig.oneClock = true;
        } else if (std::strcmp(argv[i], "--sync-load") == 0) {
            gConfig.load = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    gConfig.seconds = std::max(5.0, gConfig.seconds);
    gConfig.outputs = std::clamp(gConfig.outputs, 2, 8);
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (!testkit::PrivatePulseServer::available()) {
        std::fprintf(stderr, "pulseaudio is not installed: nothing to measure\n");
        return 0;
    }
    if (gConfig.load && !bench::CpuLoad::available()) {
        std::fprintf(stderr, "--sync-load needs stress-ng (scripts/setup installs it)\n");
        return 1;
    }
    threadDispatcher();  // this thread serves the main queue
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
