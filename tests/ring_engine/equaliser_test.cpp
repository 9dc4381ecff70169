// Equalisers: measured responses against the magnitude function, bypass, ramps, clamps, the
// master copies, and NaN settings or states that must never reach the sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "ring_engine/ring_engine.h"
#include "ring_engine/ring_engine_internal.h"
#include "signal_measure.h"
#include "support/engine_ptr.h"

namespace ondrel {
namespace {

using testkit::EnginePtr;

// Runs a sine through `eq` at `rate` and returns the measured gain in dB.
double measureDb(re_eq* eq, double rate, double hz) {
    const double omega = 2 * std::numbers::pi * hz / rate;
    const size_t settle = 40000, count = 16384;
    std::vector<float> out(2 * count);
    for (size_t i = 0; i < settle + count; ++i) {
        float l = static_cast<float>(0.25 * std::sin(omega * static_cast<double>(i)));
        float r = l;
        re_eq_apply(eq, &l, &r);
        if (i >= settle) out[2 * (i - settle)] = l, out[2 * (i - settle) + 1] = r;
    }
    return 20 * std::log10(testkit::sineAmplitude(out.data(), count, 2, omega) / 0.25);
}

struct ResponseCase {
    int32_t kind;
    double frequencyHz, gainDb, q, rate;
};

TEST(EqualiserTest, MeasuredResponseMatchesMagnitudeFunction) {
    const ResponseCase cases[] = {
        {0, 1000, 6, 1, 48000},     {1, 1000, 6, 1, 48000},      {1, 120, -12, 4, 48000},
        {1, 9000, 24, 0.5, 44100},  {2, 200, 6, 0.707, 48000},   {2, 80, -9, 1.5, 44100},
        {3, 6000, 6, 0.707, 48000}, {3, 12000, -24, 0.3, 96000}, {4, 2000, 0, 0.707, 48000},
        {4, 15000, 0, 4, 44100},    {5, 150, 0, 0.707, 48000},   {5, 40, 0, 2, 48000},
        {6, 1000, 0, 2, 48000},     {6, 7000, 0, 0.5, 44100},    {7, 1000, 0, 1, 48000},
        {7, 300, 0, 8, 48000},
    };
    const double probesHz[] = {31, 97, 250, 700, 1000, 1500, 3100, 6000, 9000, 14000, 19000};
    EnginePtr eng{re_engine_create()};
    for (const ResponseCase& c : cases) {
        for (double hz : probesHz) {
            const double expected =
                re_eq_band_magnitude_db(c.kind, c.rate, c.frequencyHz, c.gainDb, c.q, hz);
            if (expected < -50) continue;  // notch and filter skirts: below what a sine shows
            re_eq* eq = &eng->readers[0].eq;
            re_eq_init(eq);
            re_engine_set_eq_enabled(eng.get(), 0, true);
            re_engine_set_eq_band(eng.get(), 0, 2, c.kind, c.frequencyHz, c.gainDb, c.q);
            re_eq_update(eq, c.rate);
            EXPECT_NEAR(measureDb(eq, c.rate, hz), expected, 0.05)
                << "kind " << c.kind << " at " << c.frequencyHz << " Hz, probe " << hz;
        }
    }
}

TEST(EqualiserTest, MagnitudeFunctionEdges) {
    EXPECT_NEAR(re_eq_band_magnitude_db(1, 48000, 1000, 6, 1, 1000), 6.0, 1e-9);
    for (int32_t kind : {0, 8, -1}) {
        EXPECT_EQ(re_eq_band_magnitude_db(kind, 48000, 1000, 6, 1, 300), 0.0);
    }
    EXPECT_EQ(re_eq_band_magnitude_db(3, 44100, 5000, 6, 1, 30000),
              re_eq_band_magnitude_db(3, 44100, 5000, 6, 1, 22050));
    EXPECT_EQ(re_eq_band_magnitude_db(3, 0, 5000, 6, 1, 1000),
              re_eq_band_magnitude_db(3, 48000, 5000, 6, 1, 1000));
}

TEST(EqualiserTest, DisabledEqualiserIsBitExactBypassAfterItsRamp) {
    EnginePtr eng{re_engine_create()};
    re_eq* eq = &eng->readers[0].eq;
    re_engine_set_eq_preamp_db(eng.get(), 0, -3);
    for (int b = 0; b < 6; ++b)
        re_engine_set_eq_band(eng.get(), 0, b, 1 + b, 300.0 * (b + 1), 5, 1);
    re_engine_set_eq_enabled(eng.get(), 0, true);
    re_eq_update(eq, 48000);
    float l = 0.5f, r = -0.25f;
    for (int i = 0; i < 2000; ++i) re_eq_apply(eq, &l, &r);
    EXPECT_EQ(eq->active, 1);

    re_engine_set_eq_enabled(eng.get(), 0, false);
    re_eq_update(eq, 48000);
    for (int i = 0; i < 480; ++i) {
        l = 0.1f * i, r = -0.2f;
        re_eq_apply(eq, &l, &r);
    }
    re_eq_update(eq, 48000);
    EXPECT_EQ(eq->active, 0);
    for (int i = 0; i < 1000; ++i) {
        const float inL = std::sin(0.01f * i) * 0.7f, inR = std::cos(0.03f * i) * 0.3f;
        l = inL, r = inR;
        re_eq_apply(eq, &l, &r);
        ASSERT_EQ(l, inL);
        ASSERT_EQ(r, inR);
    }
}

TEST(EqualiserTest, CoefficientRampsGlideAndEqualSettingsDoNotRamp) {
    EnginePtr eng{re_engine_create()};
    re_eq* eq = &eng->readers[0].eq;
    re_engine_set_eq_enabled(eng.get(), 0, true);
    re_engine_set_eq_band(eng.get(), 0, 0, 1, 1000, 6, 1);
    re_eq_update(eq, 48000);
    EXPECT_EQ(eq->filters[0].ramp, 480u);
    float l = 0, r = 0;
    for (int i = 0; i < 480; ++i) re_eq_apply(eq, &l, &r);

    re_engine_set_eq_band(eng.get(), 0, 0, 1, 1000, 6, 1);  // same values, new counter
    re_eq_update(eq, 48000);
    EXPECT_EQ(eq->filters[0].ramp, 0u);

    double plus6[5], minus6[5];
    re_eq_coefficients(1, &plus6[0], &plus6[1], &plus6[2], &plus6[3], &plus6[4], 48000, 1000, 6, 1);
    re_eq_coefficients(1, &minus6[0], &minus6[1], &minus6[2], &minus6[3], &minus6[4], 48000, 1000,
                       -6, 1);
    re_engine_set_eq_band(eng.get(), 0, 0, 1, 1000, -6, 1);
    re_eq_update(eq, 48000);
    for (int i = 0; i < 120; ++i) re_eq_apply(eq, &l, &r);
    // A change in the middle of a ramp starts from where the ramp had got to.
    re_engine_set_eq_band(eng.get(), 0, 0, 1, 1000, 6, 1);
    re_eq_update(eq, 48000);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(eq->filters[0].from[i], plus6[i] + (minus6[i] - plus6[i]) * 0.25, 1e-12);
        EXPECT_EQ(eq->filters[0].to[i], plus6[i]);
    }
    EXPECT_EQ(eq->filters[0].ramp, 480u);
}

TEST(EqualiserTest, PreampLimitsAndSetterGuards) {
    EnginePtr eng{re_engine_create()};
    struct Row {
        double db;
        float gain;
    };
    for (const Row& row : {Row{-30, 0.06309573444801933f}, Row{30, std::pow(10.0f, 1.2f)},
                           Row{-6, std::pow(10.0f, -0.3f)}, Row{std::nan(""), 1.0f}}) {
        re_engine_set_eq_preamp_db(eng.get(), 0, row.db);
        EXPECT_FLOAT_EQ(eng->readers[0].eq.preamp.load(), row.gain) << row.db;
    }
    const uint32_t before = eng->readers[19].eq.bands[5].seq.load();
    re_engine_set_eq_band(eng.get(), 0, 6, 1, 500, 3, 1);
    re_engine_set_eq_band(eng.get(), 20, 0, 1, 500, 3, 1);
    re_engine_set_eq_band(eng.get(), -1, 0, 1, 500, 3, 1);
    re_engine_set_eq_band(nullptr, 0, 0, 1, 500, 3, 1);
    EXPECT_EQ(eng->readers[19].eq.bands[5].seq.load(), before);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(eng->readers[0].eq.bands[b].seq.load(), 0u);

    re_engine_set_master_eq_band(eng.get(), 4, 3, 8000, 2, 0.7);
    re_engine_set_master_eq_enabled(eng.get(), true);
    re_engine_set_master_eq_preamp_db(eng.get(), -40);
    for (const re_reader& rd : eng->readers) {
        EXPECT_EQ(rd.master_eq.bands[4].kind.load(), 3u);
        EXPECT_EQ(rd.master_eq.bands[4].seq.load(), 2u);
        EXPECT_EQ(rd.master_eq.enabled.load(), 1);
        EXPECT_FLOAT_EQ(rd.master_eq.preamp.load(), 0.06309573444801933f);
    }
    eng->readers[7].master_eq.clipped.store(1);
    EXPECT_TRUE(re_engine_take_master_eq_clip(eng.get()));
    EXPECT_FALSE(re_engine_take_master_eq_clip(eng.get()));
}

TEST(EqualiserTest, NanNeverReachesAFilter) {
    EnginePtr eng{re_engine_create()};
    re_eq* eq = &eng->readers[0].eq;
    re_engine_set_eq_enabled(eng.get(), 0, true);
    const double nan = std::nan("");
    re_engine_set_eq_band(eng.get(), 0, 0, 1, nan, 6, 1);     // frequency → 1,000 Hz
    re_engine_set_eq_band(eng.get(), 0, 1, 2, 200, nan, 1);   // gain → 0 dB (identity shelf)
    re_engine_set_eq_band(eng.get(), 0, 2, 4, 5000, 0, nan);  // Q → 0.707
    re_engine_set_eq_preamp_db(eng.get(), 0, nan);
    EXPECT_EQ(eq->bands[0].frequency.load(), 1000.0);
    EXPECT_EQ(eq->bands[1].gain_db.load(), 0.0);
    EXPECT_EQ(eq->bands[2].q.load(), 0.707);
    double c[5];
    re_eq_coefficients(3, &c[0], &c[1], &c[2], &c[3], &c[4], 48000, nan, nan, nan);
    EXPECT_EQ(c[0], 1.0);  // NaN gain counts as 0 dB: a shelf at 0 dB is the identity
    re_eq_coefficients(5, &c[0], &c[1], &c[2], &c[3], &c[4], 48000, nan, 0, nan);
    for (double v : c) EXPECT_TRUE(std::isfinite(v));

    re_eq_update(eq, 48000);
    float l = 0.3f, r = 0.3f;
    for (int i = 0; i < 100; ++i) re_eq_apply(eq, &l, &r);
    // A NaN sample (or state) must not stay in the filters.
    l = std::nanf(""), r = 0.1f;
    re_eq_apply(eq, &l, &r);
    eq->filters[0].z1[1] = nan;
    eq->filters[2].z2[0] = INFINITY;
    re_eq_apply(eq, &l, &r);
    for (int i = 0; i < 10; ++i) {
        l = 0.2f, r = 0.2f;
        re_eq_apply(eq, &l, &r);
    }
    EXPECT_TRUE(std::isfinite(l));
    EXPECT_TRUE(std::isfinite(r));
    for (const re_biquad& f : eq->filters) {
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_TRUE(std::isfinite(f.z1[ch]) && std::isfinite(f.z2[ch]));
        }
    }
}

// Samples and filter states of a block pass against the frame-by-frame reference.
void expectSameAsFrameByFrame(const std::vector<float>& want, const std::vector<float>& got,
                              const re_eq& reference, const re_eq& tested, const char* what) {
    for (size_t i = 0; i < got.size(); ++i) {
        if (!std::isfinite(want[i])) {
            ASSERT_EQ(std::isnan(want[i]), std::isnan(got[i])) << what << ", sample " << i;
            continue;
        }
        // Relative to the sample, or to -60 dBFS for quieter ones.
        const double error = std::fabs(static_cast<double>(got[i]) - want[i]) /
                             std::max(1e-3, std::fabs(static_cast<double>(want[i])));
        ASSERT_LE(error, 1e-6) << what << ", sample " << i << " of " << got.size() / 2;
    }
    ASSERT_EQ(reference.preamp_now, tested.preamp_now) << what;
    ASSERT_EQ(reference.preamp_ramp, tested.preamp_ramp) << what;
    for (int32_t band = 0; band < 6; ++band) {
        const re_biquad& a = reference.filters[band];
        const re_biquad& b = tested.filters[band];
        ASSERT_EQ(a.ramp, b.ramp) << what << ", band " << band;
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_NEAR(a.z1[ch], b.z1[ch], 1e-6 * std::max(1e-3, std::fabs(a.z1[ch]))) << what;
            ASSERT_NEAR(a.z2[ch], b.z2[ch], 1e-6 * std::max(1e-3, std::fabs(a.z2[ch]))) << what;
        }
    }
}

// Every build of the block passes this processor runs, against frame-by-frame application, each
// equaliser alone and both in turn. All slots get the same random slot and master settings.
// Settings change between blocks so that bands
// ramp, switch off, come back and move mid-ramp; blocks run from 1 frame to several pieces.
TEST(EqualiserTest, BlockPassesMatchFrameByFrame) {
    EnginePtr eng{re_engine_create()};
    uint64_t z = 12345;
    auto uniform = [&z] {  // [0, 1)
        z = z * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    };
    auto randomBand = [&](auto&& set) {
        const int32_t band = static_cast<int32_t>(uniform() * 6);
        // A third of the changes switch a band off or to a 0 dB bell (identity filters).
        const double pick = uniform();
        const int32_t kind = pick < 0.2 ? 0 : static_cast<int32_t>(1 + uniform() * 7);
        const double hz = 20.0 * std::pow(1000.0, uniform());
        const double db = pick > 0.8 ? 0.0 : -24.0 + 48.0 * uniform();
        set(band, kind, hz, db, 0.1 + 10.0 * uniform());
    };
    auto forSlots = [&](auto&& set) {
        for (int32_t slot = 0; slot < 2 + 2 * kReEqBuilds; ++slot) set(slot);
    };
    const uint32_t blockFrames[] = {1, 2, 5, 6, 7, 64, 255, 256, 257, 700, 1500};
    // After 300 rounds of random changes: both equalisers on and settled, then samples that are
    // not finite (which must not stay in the filters), then ordinary samples again.
    for (int round = 0; round < 304; ++round) {
        const bool random = round < 300;
        if (round == 300) {
            forSlots([&](int32_t s) {
                re_engine_set_eq_enabled(eng.get(), s, true);
                re_engine_set_eq_band(eng.get(), s, 0, 1, 1000, 6, 1);
            });
            re_engine_set_master_eq_enabled(eng.get(), true);
            re_engine_set_master_eq_band(eng.get(), 5, 3, 8000, -4, 0.7);
        }
        if (random && round % 6 == 0) {
            for (int c = 1 + static_cast<int>(uniform() * 3); c > 0; --c) {
                randomBand([&](int32_t band, int32_t kind, double hz, double db, double q) {
                    forSlots([&](int32_t s) {
                        re_engine_set_eq_band(eng.get(), s, band, kind, hz, db, q);
                    });
                });
            }
        }
        if (random && round % 8 == 3) {
            randomBand([&](int32_t band, int32_t kind, double hz, double db, double q) {
                re_engine_set_master_eq_band(eng.get(), band, kind, hz, db, q);
            });
        }
        if (random && (round % 23 == 11 || round % 23 == 0)) {
            const bool on = round % 23 == 0;
            forSlots([&](int32_t s) { re_engine_set_eq_enabled(eng.get(), s, on); });
        }
        if (random && (round % 29 == 1 || round % 29 == 20))
            re_engine_set_master_eq_enabled(eng.get(), round % 29 == 1);
        if (random && round % 9 == 2) {
            const double db = -12 + 18 * uniform();
            forSlots([&](int32_t s) { re_engine_set_eq_preamp_db(eng.get(), s, db); });
            re_engine_set_master_eq_preamp_db(eng.get(), -db / 2);
        }
        const double rate = round % 50 == 49 ? 44100.0 : 48000.0;
        forSlots([&](int32_t s) {
            re_eq_update(&eng->readers[s].eq, rate);
            re_eq_update(&eng->readers[s].master_eq, rate);
        });

        const uint32_t frames = random ? blockFrames[round % std::size(blockFrames)] : 700;
        std::vector<float> in[2];  // slot and master equaliser inputs
        for (std::vector<float>& v : in) {
            v.resize(2 * frames);
            for (float& s : v) s = static_cast<float>(0.9 * (2 * uniform() - 1));
        }
        if (round == 302) {
            in[0][2 * 100] = std::nanf("");
            in[0][2 * 400 + 1] = 3e38f;  // infinite after a preamp above 0 dB
            in[1][2 * 10] = -INFINITY;
        }
        // Slot 0: each equaliser on its own input; slot 1: both in turn on the first input.
        std::vector<float> want[3] = {in[0], in[1], in[0]};
        re_reader* separate = &eng->readers[0];
        re_reader* chained = &eng->readers[1];
        for (uint32_t f = 0; f < frames; ++f) {
            re_eq_apply(&separate->eq, &want[0][2 * f], &want[0][2 * f + 1]);
            re_eq_apply(&separate->master_eq, &want[1][2 * f], &want[1][2 * f + 1]);
            re_eq_apply(&chained->eq, &want[2][2 * f], &want[2][2 * f + 1]);
            re_eq_apply(&chained->master_eq, &want[2][2 * f], &want[2][2 * f + 1]);
        }
        for (int32_t build = 0; build < kReEqBuilds; ++build) {
            re_reader* tested = &eng->readers[2 + 2 * build];
            re_reader* testedChain = &eng->readers[3 + 2 * build];
            std::vector<float> got[3] = {in[0], in[1], in[0]};
            if (!re_eq_apply_block_build(build, &tested->eq, got[0].data(), frames)) continue;
            re_eq_apply_block_build(build, &tested->master_eq, got[1].data(), frames);
            re_eq_apply_block_chain_build(build, &testedChain->eq, &testedChain->master_eq,
                                          got[2].data(), frames);
            const std::string what =
                "build " + std::to_string(build) + ", round " + std::to_string(round);
            expectSameAsFrameByFrame(want[0], got[0], separate->eq, tested->eq,
                                     (what + ", slot").c_str());
            expectSameAsFrameByFrame(want[1], got[1], separate->master_eq, tested->master_eq,
                                     (what + ", master").c_str());
            expectSameAsFrameByFrame(want[2], got[2], chained->eq, testedChain->eq,
                                     (what + ", chain, slot").c_str());
            expectSameAsFrameByFrame(want[2], got[2], chained->master_eq, testedChain->master_eq,
                                     (what + ", chain, master").c_str());
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace ondrel
