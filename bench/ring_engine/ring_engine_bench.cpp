// Ring engine render cost, and the same stereo 48 kHz → 44.1 kHz conversion through libsamplerate
// (medium) and soxr (HQ) on the same input, each with its measured SNR.

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "ring_engine/ring_engine.h"
#include "ring_engine/ring_engine_internal.h"
#include "ring_engine/signal_measure.h"

namespace ondrel {
namespace {

struct EngineDeleter {
    void operator()(re_engine* e) const { re_engine_destroy(e); }
};
using EnginePtr = std::unique_ptr<re_engine, EngineDeleter>;

constexpr double kRatio441 = 48000.0 / 44100.0;

// Fills the whole ring with quiet noise so every read touches real data.
void fillRing(re_engine* eng) {
    std::vector<float> block(2 * 4096);
    uint64_t z = 1;
    for (uint32_t b = 0; b < kReRingFrames / 4096; ++b) {
        for (float& s : block) {
            z = z * 6364136223846793005ull + 1442695040888963407ull;
            s = static_cast<float>(static_cast<int64_t>(z >> 40) - (1 << 23)) / (1 << 25);
        }
        re_engine_write(eng, block.data(), 4096);
    }
}

void enableFullEq(re_engine* eng, int32_t slot) {
    re_engine_set_eq_enabled(eng, slot, true);
    re_engine_set_eq_preamp_db(eng, slot, -3);
    for (int b = 0; b < 6; ++b) {
        re_engine_set_eq_band(eng, slot, b, 1 + b % 7, 100.0 * (b + 1) * (b + 1), 4, 1.2);
    }
    re_engine_set_master_eq_enabled(eng, true);
    for (int b = 0; b < 6; ++b) {
        re_engine_set_master_eq_band(eng, b, 1 + (b + 3) % 7, 150.0 * (b + 1) * (b + 1), -3, 0.9);
    }
}

// args: taps (64 or 140), cross-fade (0/1), equalisers (0 bypassed, 1 six + six bands), frames.
void BM_RenderPerFrame(benchmark::State& state) {
    const bool longKernel = state.range(0) == 140;
    const bool fade = state.range(1) != 0;
    const bool eq = state.range(2) != 0;
    const uint32_t frames = static_cast<uint32_t>(state.range(3));
    EnginePtr eng{re_engine_create()};
    fillRing(eng.get());
    const double ratio = longKernel ? kRatio441 : 1.0;
    const re_kernel* k = re_kernel_for(ratio);
    re_reader* rd = &eng->readers[0];
    if (eq) enableFullEq(eng.get(), 0);
    re_eq_update(&rd->eq, 48000.0 / ratio);
    re_eq_update(&rd->master_eq, 48000.0 / ratio);
    rd->gain_now = 1.0f;
    std::vector<float> out(2 * static_cast<size_t>(frames));
    const double start = 100000.37;
    rd->position = start;
    for (auto _ : state) {
        if (rd->position > kReRingFrames - 2.0 * frames * ratio - 200) rd->position = start;
        if (fade) {
            rd->fade_position = rd->position - 1234.5;
            rd->fade_left = kReFadeFrames;
        }
        re_render_frames(eng.get(), rd, k, out.data(), frames, ratio * 1.0001, 1.0f);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderPerFrame)
    ->ArgNames({"taps", "fade", "eq", "frames"})
    ->ArgsProduct({{64, 140}, {0, 1}, {0, 1}, {64, 512, 4096}});

// Both equalisers (six + six active bands) alone on a buffer of noise, per output frame.
// args: build (-1 frame by frame, else the block pass's build: 0 portable, 1 AVX2, 2 AVX-512),
// frames.
void BM_EqualisersPerFrame(benchmark::State& state) {
    const int32_t build = static_cast<int32_t>(state.range(0));
    const uint32_t frames = static_cast<uint32_t>(state.range(1));
    EnginePtr eng{re_engine_create()};
    enableFullEq(eng.get(), 0);
    re_reader* rd = &eng->readers[0];
    re_eq_update(&rd->eq, 48000.0);
    re_eq_update(&rd->master_eq, 48000.0);
    std::vector<float> in(2 * static_cast<size_t>(frames)), buf(in.size());
    uint64_t z = 7;
    for (float& s : in) {
        z = z * 6364136223846793005ull + 1442695040888963407ull;
        s = static_cast<float>(static_cast<int64_t>(z >> 40) - (1 << 23)) / (1 << 25);
    }
    std::vector<float> warm(2 * kReEqRampFrames, 0.1f);  // past every coefficient ramp
    if (!re_eq_apply_block_chain_build(build < 0 ? 0 : build, &rd->eq, &rd->master_eq, warm.data(),
                                       kReEqRampFrames)) {
        state.SkipWithError("this processor does not run that build");
        return;
    }
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), buf.begin());
        if (build < 0) {
            for (uint32_t f = 0; f < frames; ++f) {
                re_eq_apply(&rd->eq, &buf[2 * f], &buf[2 * f + 1]);
                re_eq_apply(&rd->master_eq, &buf[2 * f], &buf[2 * f + 1]);
            }
        } else {
            re_eq_apply_block_chain_build(build, &rd->eq, &rd->master_eq, buf.data(), frames);
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EqualisersPerFrame)
    ->ArgNames({"build", "frames"})
    ->ArgsProduct({{-1, 0, 1, 2}, {64, 512}});

// All 20 slots through the full host-timed path (with or without six + six active bands), one
// 10 ms period per iteration: capture 480 frames, render each slot's share at its rate.
// args: number of 44.1 kHz slots (the rest run at 48 kHz); equalisers (0 bypassed, 1 full).
void BM_TwentySlotsRealtimeFraction(benchmark::State& state) {
    const int slots441 = static_cast<int>(state.range(0));
    const bool eq = state.range(1) != 0;
    EnginePtr eng{re_engine_create()};
    std::vector<float> capture(2 * 480);
    for (size_t i = 0; i < capture.size(); ++i) capture[i] = 0.1f * std::sin(0.01f * i);
    std::vector<uint32_t> outFrames(kReSlots);
    for (int32_t s = 0; s < kReSlots; ++s) {
        const double rate = s < slots441 ? 44100.0 : 48000.0;
        re_engine_set_base_ratio(eng.get(), s, re_base_ratio_for_rate(rate));
        re_engine_set_gain(eng.get(), s, 0.7f);
        if (eq) enableFullEq(eng.get(), s);
        outFrames[s] = static_cast<uint32_t>(std::lround(480 * rate / 48000.0));
    }
    std::vector<float> out(2 * 960);
    double hostSec = 100.0;
    uint64_t frame = 0;
    auto period = [&] {
        re_engine_note_capture(eng.get(), frame, 480, hostSec, static_cast<double>(frame));
        re_engine_write(eng.get(), capture.data(), 480);
        frame += 480;
        for (int32_t s = 0; s < kReSlots; ++s) {
            re_engine_render_at_host(eng.get(), s, out.data(), outFrames[s], hostSec + 0.004,
                                     hostSec);
        }
        hostSec += 0.010;
    };
    for (int i = 0; i < 300; ++i) period();  // fill the lead, lock every reader
    for (auto _ : state) period();
    int primed = 0;
    for (int32_t s = 0; s < kReSlots; ++s) primed += re_engine_primed(eng.get(), s) ? 1 : 0;
    state.counters["primed_slots"] = primed;
    // Seconds of CPU per second of audio on one core.
    state.counters["realtime_fraction"] = benchmark::Counter(
        0.010 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TwentySlotsRealtimeFraction)
    ->ArgNames({"slots_at_44k1", "eq"})
    ->ArgsProduct({{0, 10, 20}, {0, 1}});

// --- Side by side: stereo 48 kHz → 44.1 kHz -----------------------------------------------------

constexpr size_t kInFrames = 48000;
constexpr size_t kChunk = 512;

std::vector<float> stereoSine(double hz) {
    std::vector<float> in(2 * kInFrames);
    for (size_t i = 0; i < kInFrames; ++i) {
        const double v = 0.5 * std::sin(2 * std::numbers::pi * hz * i / 48000.0);
        in[2 * i] = static_cast<float>(v);
        in[2 * i + 1] = static_cast<float>(v * 0.5);
    }
    return in;
}

double snrOf(const std::vector<float>& out, size_t frames, double hz) {
    const size_t skip = 2000;  // past any start-up transient
    const double omega = 2 * std::numbers::pi * hz / 44100.0;
    return testkit::sineSnrDb(out.data() + 2 * skip, frames - skip - 200, 2, omega);
}

// Each converter turns `in` (kInFrames stereo frames) into 44.1 kHz and returns the frames made.
size_t convertOurs(const std::vector<float>& in, std::vector<float>& out, re_engine* eng) {
    re_engine_reset(eng);
    re_engine_write(eng, in.data(), kInFrames);
    re_reader* rd = &eng->readers[0];
    re_take_reset(rd);
    rd->gain_now = 1.0f;
    rd->position = 100.0;
    const re_kernel* k = re_kernel_for(kRatio441);
    size_t made = 0;
    const uint32_t chunkOut = 470;
    while (rd->position + chunkOut * kRatio441 + 200 < kInFrames) {
        re_render_frames(eng, rd, k, out.data() + 2 * made, chunkOut, kRatio441, 1.0f);
        made += chunkOut;
    }
    return made;
}

size_t convertSrc(const std::vector<float>& in, std::vector<float>& out, SRC_STATE* src) {
    src_reset(src);
    size_t made = 0;
    for (size_t pos = 0; pos < kInFrames; pos += kChunk) {
        SRC_DATA d{};
        d.data_in = in.data() + 2 * pos;
        d.input_frames = static_cast<long>(std::min(kChunk, kInFrames - pos));
        d.data_out = out.data() + 2 * made;
        d.output_frames = static_cast<long>(out.size() / 2 - made);
        d.src_ratio = 44100.0 / 48000.0;
        d.end_of_input = 0;
        src_process(src, &d);
        made += static_cast<size_t>(d.output_frames_gen);
    }
    return made;
}

size_t convertSoxr(const std::vector<float>& in, std::vector<float>& out, soxr_t* soxr) {
    if (!*soxr) {
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        *soxr = soxr_create(48000, 44100, 2, &err, &io, &q, nullptr);
    } else {
        soxr_clear(*soxr);
    }
    size_t made = 0;
    for (size_t pos = 0; pos < kInFrames; pos += kChunk) {
        size_t idone = 0, odone = 0;
        soxr_process(*soxr, in.data() + 2 * pos, std::min(kChunk, kInFrames - pos), &idone,
                     out.data() + 2 * made, out.size() / 2 - made, &odone);
        made += odone;
    }
    return made;
}

enum class Converter { kOurs, kSrcMedium, kSoxrHq };

void BM_Convert48kTo44k1(benchmark::State& state) {
    const auto which = static_cast<Converter>(state.range(0));
    EnginePtr eng{re_engine_create()};
    int err = 0;
    SRC_STATE* src = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &err);
    soxr_t soxr = nullptr;
    std::vector<float> out(2 * kInFrames);
    auto convert = [&](const std::vector<float>& in) -> size_t {
        switch (which) {
            case Converter::kOurs:
                return convertOurs(in, out, eng.get());
            case Converter::kSrcMedium:
                return convertSrc(in, out, src);
            case Converter::kSoxrHq:
                return convertSoxr(in, out, &soxr);
        }
        return 0;
    };
    for (double hz : {1000.0, 10000.0, 18000.0}) {
        const size_t made = convert(stereoSine(hz));
        char name[32];
        std::snprintf(name, sizeof name, "snr_%gk_dB", hz / 1000);
        state.counters[name] = snrOf(out, made, hz);
    }
    const std::vector<float> in = stereoSine(997.0);
    size_t frames = 0;
    for (auto _ : state) {
        frames += convert(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["per_out_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of 44.1 kHz audio made per second of one core's time.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
    src_delete(src);
    if (soxr) soxr_delete(soxr);
}
BENCHMARK(BM_Convert48kTo44k1)
    ->ArgName("ours0_srcMedium1_soxrHq2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ondrel

BENCHMARK_MAIN();
