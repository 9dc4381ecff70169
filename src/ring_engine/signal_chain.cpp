// The inner loop of a render: resample (with the delay cross-fade), both equalisers, gain,
// stereo mix, the room's test sound, clip flags and meters; plus the chain's setters.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "ring_engine/resample_dot.h"
#include "ring_engine/ring_engine.h"
#include "ring_engine/ring_engine_internal.h"

namespace ondrel {

namespace {

bool validSlot(const re_engine* eng, int32_t slot) {
    return eng && slot >= 0 && slot < kReSlots;
}

float limitLevel(float v) {
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 2.0f);
}

inline float toward(float now, float target) {
    if (now < target) return std::min(now + kReGainStep, target);
    if (now > target) return std::max(now - kReGainStep, target);
    return now;
}

inline uint64_t splitMix64(uint64_t i) {
    uint64_t z = i + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z;
}

// 300 ms of noise every 500 ms of capture time with 10 ms raised-cosine edges; a function of the
// capture frame so every output playing it plays the same noise in step.
float testNoise(int64_t frame) {
    int64_t n = frame % 24000;
    if (n < 0) n += 24000;
    if (n >= 14400) return 0.0f;
    const int64_t e = n < 480 ? n : (n >= 13920 ? 14400 - n : 480);
    const double envelope =
        e < 480 ? (0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(e) / 480.0)) * 0.12
                : 0.12;
    const double u =
        static_cast<double>(splitMix64(static_cast<uint64_t>(frame)) >> 40) * (1.0 / 8388608.0) -
        1.0;
    return static_cast<float>(envelope * u);
}

void mergePeak(std::atomic<uint32_t>& slot, float value) {
    uint32_t old = slot.load(std::memory_order_relaxed);
    while (std::bit_cast<float>(old) < value &&
           !slot.compare_exchange_weak(old, std::bit_cast<uint32_t>(value),
                                       std::memory_order_relaxed)) {
    }
}

// Gain and mix once their ramps have ended and no test sound plays: the same products as the
// per-frame loop, two frames per 4-lane vector (left, right, left, right).
void mixSettled(float* io, uint32_t frames, float g, const float* mix, bool* clipped,
                float* peakLeft, float* peakRight) {
    using v4f = float __attribute__((vector_size(16)));
    using v4i = int32_t __attribute__((vector_size(16)));
    const v4f a = {mix[0], mix[2], mix[0], mix[2]};  // ll, lr: the left input's terms
    const v4f b = {mix[1], mix[3], mix[1], mix[3]};  // rl, rr: the right input's terms
    const v4f gv = {g, g, g, g};
    const v4f one = {1.0f, 1.0f, 1.0f, 1.0f};
    const v4i absMask = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    v4f peak = {*peakLeft, *peakRight, *peakLeft, *peakRight};
    v4i over = {0, 0, 0, 0};
    uint32_t f = 0;
    for (; f + 2 <= frames; f += 2) {
        v4f in;
        std::memcpy(&in, io + 2 * f, sizeof in);
        const v4f l = __builtin_shufflevector(in, in, 0, 0, 2, 2);
        const v4f r = __builtin_shufflevector(in, in, 1, 1, 3, 3);
        const v4f out = gv * (a * l + b * r);
        std::memcpy(io + 2 * f, &out, sizeof out);
        const v4f mag = reinterpret_cast<v4f>(reinterpret_cast<v4i>(out) & absMask);
        over |= mag > one;
        peak = peak < mag ? mag : peak;
    }
    bool any = (over[0] | over[1] | over[2] | over[3]) != 0;
    float pl = std::max(peak[0], peak[2]), pr = std::max(peak[1], peak[3]);
    for (; f < frames; ++f) {
        const float left = io[2 * f], right = io[2 * f + 1];
        const float outLeft = g * (mix[0] * left + mix[1] * right);
        const float outRight = g * (mix[2] * left + mix[3] * right);
        any = any || std::fabs(outLeft) > 1.0f || std::fabs(outRight) > 1.0f;
        pl = std::max(pl, std::fabs(outLeft));
        pr = std::max(pr, std::fabs(outRight));
        io[2 * f] = outLeft;
        io[2 * f + 1] = outRight;
    }
    *clipped = *clipped || any;
    *peakLeft = pl;
    *peakRight = pr;
}

}  // namespace

void re_sample_at(const re_engine* eng, const re_kernel* k, double p, float* left, float* right) {
    float frame[2];
    re_resample_best()(eng->ring, k, &p, 0.0, 1, frame);
    *left = frame[0];
    *right = frame[1];
}

void re_render_frames(re_engine* eng, re_reader* rd, const re_kernel* k, float* out,
                      uint32_t frames, double step, float targetGain) {
    const float mix[4] = {
        rd->mix.ll.load(std::memory_order_relaxed), rd->mix.rl.load(std::memory_order_relaxed),
        rd->mix.lr.load(std::memory_order_relaxed), rd->mix.rr.load(std::memory_order_relaxed)};
    const float testTarget = rd->test_gain.load(std::memory_order_relaxed);
    const bool testOn = rd->test_now > 0.0f || testTarget > 0.0f;
    const bool eqOn = rd->eq.active == 1;
    const bool masterOn = rd->master_eq.active == 1;
    bool clipped = false;
    float peakLeft = 0.0f, peakRight = 0.0f;

    // Stage by stage over short pieces of the buffer: resample into `out`, run both equalisers
    // over the piece (much faster than frame by frame), then gain, mix, test sound and meters.
    // Every stage keeps its own per-frame order, so the result is that of one per-frame loop.
    constexpr uint32_t kPieceFrames = 256;
    int64_t readFrames[kPieceFrames];  // ⌊read position⌋ of each frame, for the test sound
    float faded[2 * kPieceFrames];     // the cross-fade's old read, while one runs
    const re_resample_fn resample = re_resample_best();
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, kPieceFrames);
        float* piece = out + 2 * static_cast<size_t>(done);
        if (testOn) {
            double p = rd->position;
            for (uint32_t f = 0; f < n; ++f, p += step) {
                readFrames[f] = static_cast<int64_t>(std::floor(p));
            }
        }
        // The old and the new read advance by the same step, so each is resampled as a run and
        // the runs are blended frame by frame while the fade lasts.
        const uint32_t fading = std::min(n, rd->fade_left);
        if (fading > 0) resample(eng->ring, k, &rd->fade_position, step, fading, faded);
        resample(eng->ring, k, &rd->position, step, n, piece);
        for (uint32_t f = 0; f < fading; ++f) {
            const float v = 1.0f - static_cast<float>(rd->fade_left) / kReFadeFrames;
            const float al = faded[2 * f], ar = faded[2 * f + 1];
            piece[2 * f] = al + v * (piece[2 * f] - al);
            piece[2 * f + 1] = ar + v * (piece[2 * f + 1] - ar);
            rd->fade_left -= 1;
        }

        // The slot's equaliser, then the master's (each skipped while bypassed).
        if (eqOn || masterOn) re_eq_apply_block_chain(&rd->eq, &rd->master_eq, piece, n);

        const bool settled =
            !testOn && rd->gain_now == targetGain && std::equal(mix, mix + 4, rd->mix_now);
        if (settled) {
            mixSettled(piece, n, targetGain, mix, &clipped, &peakLeft, &peakRight);
            done += n;
            continue;
        }
        for (uint32_t f = 0; f < n; ++f) {
            const float left = piece[2 * f];
            const float right = piece[2 * f + 1];
            rd->gain_now = toward(rd->gain_now, targetGain);
            for (int m = 0; m < 4; ++m) rd->mix_now[m] = toward(rd->mix_now[m], mix[m]);
            const float g = rd->gain_now;
            float outLeft = g * (rd->mix_now[0] * left + rd->mix_now[1] * right);
            float outRight = g * (rd->mix_now[2] * left + rd->mix_now[3] * right);

            if (testOn) {
                rd->test_now = toward(rd->test_now, testTarget);
                const float add = g * rd->test_now * testNoise(readFrames[f]);
                outLeft += add;
                outRight += add;
            }
            const float absLeft = std::fabs(outLeft);
            const float absRight = std::fabs(outRight);
            clipped = clipped || absLeft > 1.0f || absRight > 1.0f;
            peakLeft = std::max(peakLeft, absLeft);
            peakRight = std::max(peakRight, absRight);
            piece[2 * f] = outLeft;
            piece[2 * f + 1] = outRight;
        }
        done += n;
    }
    // The active flags hold for the whole render (they change only in re_eq_update).
    if (clipped && eqOn) rd->eq.clipped.store(1, std::memory_order_relaxed);
    if (clipped && masterOn) rd->master_eq.clipped.store(1, std::memory_order_relaxed);
    mergePeak(rd->peak_left, peakLeft);
    mergePeak(rd->peak_right, peakRight);
}

void re_engine_set_gain(re_engine* eng, int32_t slot, float gain) {
    if (!validSlot(eng, slot)) return;
    // A NaN gain would poison every sample the slot plays; it counts as silence.
    eng->readers[slot].gain.store(std::isnan(gain) ? 0.0f : gain, std::memory_order_relaxed);
}

void re_engine_set_mix(re_engine* eng, int32_t slot, float ll, float rl, float lr, float rr) {
    if (!validSlot(eng, slot)) return;
    re_mix_target& m = eng->readers[slot].mix;
    m.ll.store(limitLevel(ll), std::memory_order_relaxed);
    m.rl.store(limitLevel(rl), std::memory_order_relaxed);
    m.lr.store(limitLevel(lr), std::memory_order_relaxed);
    m.rr.store(limitLevel(rr), std::memory_order_relaxed);
}

void re_engine_set_test_gain(re_engine* eng, int32_t slot, float level) {
    if (!validSlot(eng, slot)) return;
    eng->readers[slot].test_gain.store(limitLevel(level), std::memory_order_relaxed);
}

void re_engine_take_peak(re_engine* eng, int32_t slot, float* left, float* right) {
    float l = 0.0f, r = 0.0f;
    if (validSlot(eng, slot)) {
        re_reader& rd = eng->readers[slot];
        l = std::bit_cast<float>(rd.peak_left.exchange(0, std::memory_order_relaxed));
        r = std::bit_cast<float>(rd.peak_right.exchange(0, std::memory_order_relaxed));
    }
    if (left) *left = l;
    if (right) *right = r;
}

}  // namespace ondrel
