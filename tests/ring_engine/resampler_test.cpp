// Resampler: SNR of sines through each kernel, stop-band rejection, exact DC, the unit ratio,
// the kernel cache, and the same bits from every build of the tap sum.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "ring_engine/resample_dot.h"
#include "ring_engine/ring_engine.h"
#include "ring_engine/ring_engine_internal.h"
#include "signal_measure.h"
#include "support/engine_ptr.h"

namespace ondrel {
namespace {

using testkit::EnginePtr;

constexpr uint32_t kInputFrames = 40000;
constexpr uint32_t kOutputFrames = 16384;
constexpr double kStartPosition = 2000.25;

// Writes a stereo sine (right at half level) into a fresh ring and renders kOutputFrames from a
// reader locked at kStartPosition with a fixed step.
std::vector<float> resample(re_engine* eng, double kernelRatio, double step,
                            double (*signal)(double frame, int ch)) {
    std::vector<float> in(2 * kInputFrames);
    for (uint32_t i = 0; i < kInputFrames; ++i) {
        in[2 * i] = static_cast<float>(signal(i, 0));
        in[2 * i + 1] = static_cast<float>(signal(i, 1));
    }
    re_engine_reset(eng);
    re_engine_write(eng, in.data(), kInputFrames);
    re_reader* rd = &eng->readers[0];
    re_take_reset(rd);
    rd->position = kStartPosition;
    rd->gain_now = 1.0f;
    std::vector<float> out(2 * kOutputFrames);
    re_render_frames(eng, rd, re_kernel_for(kernelRatio), out.data(), kOutputFrames, step, 1.0f);
    return out;
}

double gFrequency = 1000.0;
double sine(double frame, int ch) {
    return (ch ? 0.25 : 0.5) * std::sin(2 * std::numbers::pi * gFrequency * frame / 48000.0);
}

struct SnrCase {
    const char* name;
    double kernelRatio;
    double step;
    double frequencyHz;
    double minSnrDb;
};

TEST(ResamplerTest, SineSnrThroughEachKernel) {
    const double r441 = 48000.0 / 44100.0;
    const SnrCase cases[] = {
        {"48k->44.1k 1 kHz", r441, r441, 1000, 100},
        {"48k->44.1k 5 kHz", r441, r441, 5000, 100},
        {"48k->44.1k 10 kHz", r441, r441, 10000, 100},
        {"48k->44.1k 18 kHz", r441, r441, 18000, 100},
        {"48k +200 ppm 1 kHz", 1.0, 1.0002, 1000, 100},
        {"48k +200 ppm 5 kHz", 1.0, 1.0002, 5000, 100},
        {"48k +200 ppm 10 kHz", 1.0, 1.0002, 10000, 100},
        {"48k +200 ppm 18 kHz", 1.0, 1.0002, 18000, 100},
        {"48k -200 ppm 1 kHz", 1.0, 0.9998, 1000, 100},
        {"48k -200 ppm 10 kHz", 1.0, 0.9998, 10000, 100},
        {"48k -200 ppm 18 kHz", 1.0, 0.9998, 18000, 100},
        {"48k->96k 1 kHz", 0.5, 0.5, 1000, 100},
        {"48k->96k 5 kHz", 0.5, 0.5, 5000, 100},
        {"48k->96k 10 kHz", 0.5, 0.5, 10000, 100},
        {"48k->96k 18 kHz", 0.5, 0.5, 18000, 100},
    };
    EnginePtr eng{re_engine_create()};
    for (const SnrCase& c : cases) {
        gFrequency = c.frequencyHz;
        const std::vector<float> out = resample(eng.get(), c.kernelRatio, c.step, &sine);
        const double omega = 2 * std::numbers::pi * c.frequencyHz * c.step / 48000.0;
        const double phase0 = 2 * std::numbers::pi * c.frequencyHz * kStartPosition / 48000.0;
        const double left = testkit::sineSnrDb(out.data(), kOutputFrames, 2, omega, phase0);
        const double right = testkit::sineSnrDb(out.data() + 1, kOutputFrames, 2, omega, phase0);
        RecordProperty(c.name, std::to_string(left));
        EXPECT_GE(left, c.minSnrDb) << c.name;
        EXPECT_GE(right, c.minSnrDb) << c.name;
    }
}

TEST(ResamplerTest, RejectsWhatA441OutputCannotCarry) {
    // Everything between 22.05 and 24 kHz must vanish (at least 85 dB down) at 44.1 kHz.
    const double r441 = 48000.0 / 44100.0;
    EnginePtr eng{re_engine_create()};
    for (double f : {22100.0, 22500.0, 23000.0, 23500.0, 23990.0}) {
        gFrequency = f;
        const std::vector<float> out = resample(eng.get(), r441, r441, &sine);
        const double level = 20 * std::log10(testkit::rms(out.data(), kOutputFrames, 2) /
                                             (0.5 / std::numbers::sqrt2));
        EXPECT_LE(level, -85.0) << f << " Hz";
    }
}

TEST(ResamplerTest, DcIsExactAtEveryRatioAndPhase) {
    EnginePtr eng{re_engine_create()};
    for (double ratio : {1.0, 48000.0 / 44100.0, 0.5, 48000.0 / 32000.0}) {
        for (double step : {ratio, ratio * 1.0002, ratio * 0.995}) {
            const std::vector<float> out =
                resample(eng.get(), ratio, step, [](double, int ch) { return ch ? -0.7 : 0.3; });
            for (uint32_t i = 0; i < kOutputFrames; ++i) {
                ASSERT_EQ(out[2 * i], 0.3f) << ratio << " " << step << " " << i;
                ASSERT_EQ(out[2 * i + 1], -0.7f);
            }
        }
    }
}

TEST(ResamplerTest, UnitRatioAtUnitStepPassesSamplesThrough) {
    EnginePtr eng{re_engine_create()};
    std::vector<float> in(2 * kInputFrames);
    uint64_t lcg = 99;
    for (float& s : in) {
        lcg = lcg * 6364136223846793005ull + 1;
        s = static_cast<float>(static_cast<int64_t>(lcg >> 40) - (1 << 23)) / (1 << 23);
    }
    re_engine_write(eng.get(), in.data(), kInputFrames);
    re_reader* rd = &eng->readers[0];
    rd->position = 3000.0;
    rd->gain_now = 1.0f;
    std::vector<float> out(2 * kOutputFrames);
    re_render_frames(eng.get(), rd, re_kernel_for(1.0), out.data(), kOutputFrames, 1.0, 1.0f);
    for (uint32_t i = 0; i < 2 * kOutputFrames; ++i) {
        ASSERT_NEAR(out[i], in[2 * 3000 + i], 1e-7) << i;
    }
}

// Every build the processor runs must give the portable build's bits: contiguous windows, windows
// that wrap the ring's end or start before frame 0 (alone or among contiguous ones), silence, and
// kernels whose taps fill their last step of 16 or leave 2 to 14 of it empty.
TEST(ResamplerTest, EveryBuildGivesThePortableBits) {
    std::vector<float> ring(2 * static_cast<size_t>(kReRingFrames));
    uint64_t lcg = 11;
    for (float& s : ring) {
        lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
        s = static_cast<float>(static_cast<int64_t>(lcg >> 40) - (1 << 23)) / (1 << 23);
    }
    std::fill(ring.begin() + 2 * 500000, ring.begin() + 2 * 501000, 0.0f);  // silence
    std::fill(ring.begin() + 2 * 600000, ring.begin() + 2 * 601000, -0.0f);

    struct Run {
        double start;
        uint32_t frames;
    };
    // Builds sum up to 4 frames together: the counts leave every remainder of 4.
    const Run runs[] = {{-300.7, 700},
                        {1234.56789, 2000},
                        {499900.25, 1301},
                        {599990.5, 1103},
                        {kReRingFrames - 900.3, 1802},
                        {kReRingFrames - 69.9, 5}};
    // 64, 130, 140, 192, 280 and 558 taps.
    const double ratios[] = {
        1.0, 1.01, 48000.0 / 44100.0, 1.5, 48000.0 / 22050.0, 48000.0 / 11025.0};
    const re_resample_fn portable = re_resample_build(0);
    ASSERT_NE(portable, nullptr);
    int compared = 0;
    for (int32_t build = 1; build < kReResampleBuilds; ++build) {
        const re_resample_fn fn = re_resample_build(build);
        if (!fn) continue;
        RecordProperty("build " + std::to_string(build), "runs here");
        for (double ratio : ratios) {
            const re_kernel* k = re_kernel_for(ratio);
            ASSERT_NE(k, nullptr);
            for (const Run& r : runs) {
                for (double step : {ratio, ratio * 1.00013, ratio * 0.99987}) {
                    std::vector<float> want(2 * r.frames), got(2 * r.frames, 1.0f);
                    double pw = r.start, pg = r.start;
                    portable(ring.data(), k, &pw, step, r.frames, want.data());
                    fn(ring.data(), k, &pg, step, r.frames, got.data());
                    ASSERT_EQ(pw, pg);
                    ASSERT_EQ(std::memcmp(want.data(), got.data(), want.size() * sizeof(float)), 0)
                        << "build " << build << ", " << k->taps << " taps, from " << r.start;
                    ++compared;
                }
            }
        }
    }
    RecordProperty("runs compared", compared);
}

// The portable sum, fused and not, against the formula evaluated in double precision, and
// silence before frame 0.
TEST(ResamplerTest, PortableSumFollowsTheFormula) {
    std::vector<float> ring(2 * static_cast<size_t>(kReRingFrames), 0.0f);
    uint64_t lcg = 5;
    for (size_t i = 0; i < 2 * 4096; ++i) {
        lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
        ring[i] = static_cast<float>(static_cast<int64_t>(lcg >> 40) - (1 << 23)) / (1 << 23);
    }
    const re_kernel* k = re_kernel_for(48000.0 / 44100.0);
    for (const re_resample_fn portable : {re_resample_build(0), re_resample_unfused()}) {
        for (double p : {-80.0, -3.25, 10.0, 1000.125, 2047.999}) {
            double q = p;
            float out[2];
            portable(ring.data(), k, &q, 0.0, 1, out);
            const double whole = std::floor(p);
            const double phi = (p - whole) * kRePhases;
            const int row = static_cast<int>(phi);
            const double t = phi - row;
            for (int ch = 0; ch < 2; ++ch) {
                auto x = [&](int64_t m) { return m < 0 ? 0.0 : ring[2 * m + ch]; };
                const int64_t i = static_cast<int64_t>(whole);
                double sum = x(i);
                for (int j = 0; j < k->taps; ++j) {
                    const double r0 = k->coefficients[row * k->taps + j];
                    const double r1 = k->coefficients[(row + 1) * k->taps + j];
                    sum += (r0 + t * (r1 - r0)) * (x(i - k->half + 1 + j) - x(i));
                }
                EXPECT_NEAR(out[ch], sum, 2e-6) << p << " channel " << ch;
            }
        }
    }
}

TEST(ResamplerTest, BaseRatioIsTheRateQuotientForEveryRate) {
    struct Row {
        double rate;
        double ratio;
        int32_t taps;
    };
    // 192 kHz plays at 0.25 capture frames per output frame (not 0.5, which would be twice the
    // speed); 32 and 22.05 kHz get kernels of their own.
    const Row rows[] = {{192000, 0.25, 64}, {96000, 0.5, 64},
                        {48000, 1.0, 64},   {44100, 48000.0 / 44100, 140},
                        {32000, 1.5, 192},  {22050, 48000.0 / 22050, 2 * 140},
                        {0, 1.0, 64},       {-5, 1.0, 64}};
    EnginePtr eng{re_engine_create()};
    for (const Row& r : rows) {
        EXPECT_DOUBLE_EQ(re_base_ratio_for_rate(r.rate), r.ratio) << r.rate;
        re_engine_set_base_ratio(eng.get(), 3, re_base_ratio_for_rate(r.rate));
        EXPECT_DOUBLE_EQ(eng->readers[3].base_ratio.load(), r.ratio);
        EXPECT_EQ(eng->readers[3].kernel.load()->taps, r.taps) << r.rate;
    }
    re_engine_set_base_ratio(eng.get(), 3, std::nan(""));
    EXPECT_EQ(eng->readers[3].base_ratio.load(), 1.0);
}

// Fills the process-wide cache, so it runs last.
TEST(ResamplerTest, KernelSizesAndCache) {
    struct Row {
        double ratio;
        int32_t taps;
        double cutoffHz;
    };
    const Row rows[] = {
        {1.0, 64, 24000.0},
        {0.5, 64, 24000.0},
        {1.000001, 64, 24000.0},
        {-3.0, 64, 24000.0},
        {48000.0 / 44100.0, 140, 22050.0 - 82.0 * 24000.0 / (28.71415685381071 * 70)},
        {4.0, 512, 6000.0 - 82.0 * 24000.0 / (28.71415685381071 * 256)},
    };
    for (const Row& r : rows) {
        const re_kernel* k = re_kernel_for(r.ratio);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->taps, r.taps) << r.ratio;
        EXPECT_DOUBLE_EQ(k->cutoff_hz, r.cutoffHz) << r.ratio;
        EXPECT_EQ(re_kernel_for(r.ratio), k) << "cached";
        for (int p = 0; p <= 512; p += 64) {  // every phase has unit gain at DC
            double sum = 0;
            for (int j = 0; j < k->taps; ++j) sum += k->coefficients[p * k->taps + j];
            EXPECT_NEAR(sum, 1.0, 1e-5);
        }
    }
    // Fill the cache, then a new ratio gets the nearest cached kernel.
    for (int i = 0; re_kernel_cache_count() < 16; ++i) re_kernel_for(1.2 + 0.01 * i);
    const re_kernel* nearest = re_kernel_for(1.2 + 0.0049);
    EXPECT_EQ(nearest, re_kernel_for(1.2));
    EXPECT_EQ(re_kernel_cache_count(), 16);
}

}  // namespace
}  // namespace ondrel
