// The engine block as a whole: creation, reset, the ring's writer and its two read-only views.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ring_engine/ring_engine.h"
#include "ring_engine/ring_engine_internal.h"

namespace ondrel {

namespace {

void initReader(re_reader* rd, const re_kernel* unity) {
    rd->base_ratio.store(1.0, std::memory_order_relaxed);
    rd->kernel.store(unity, std::memory_order_release);
    rd->gain.store(0.0f, std::memory_order_relaxed);
    rd->mix.ll.store(1.0f, std::memory_order_relaxed);
    rd->mix.rr.store(1.0f, std::memory_order_relaxed);
    rd->mix_now[0] = 1.0f;
    rd->mix_now[3] = 1.0f;
    re_eq_init(&rd->eq);
    re_eq_init(&rd->master_eq);
}

// Frames older than the ring's window were overwritten; frames below 0 were never written
// since the last reset. Both read as silence in the views.
inline bool frameReadable(int64_t frame, uint64_t written) {
    return frame >= 0 && static_cast<uint64_t>(frame) < written &&
           static_cast<uint64_t>(frame) + kReRingFrames >= written;
}

// The envelope's measure of a frame, and of a frame together with what came before.
inline float framePeak(float peak, const float* s) {
    return std::max(peak, std::max(std::fabs(s[0]), std::fabs(s[1])));
}

// framePeak over `frames` frames from s on, eight samples at a time: one chain of maxima through
// every frame would cost the capture thread a comparison's latency per frame. The maximum is the
// same in any order (a NaN sample is passed over either way).
inline float framesPeak(float peak, const float* s, uint64_t frames) {
    using v4f = float __attribute__((vector_size(16)));
    using v4i = int32_t __attribute__((vector_size(16)));
    const v4i absMask = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    v4f a = {peak, peak, peak, peak};
    v4f b = a;
    uint64_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        v4f x, y;
        std::memcpy(&x, s + 2 * f, sizeof x);
        std::memcpy(&y, s + 2 * f + 4, sizeof y);
        x = reinterpret_cast<v4f>(reinterpret_cast<v4i>(x) & absMask);
        y = reinterpret_cast<v4f>(reinterpret_cast<v4i>(y) & absMask);
        a = a < x ? x : a;
        b = b < y ? y : b;
    }
    a = a < b ? b : a;
    peak = std::max(std::max(a[0], a[1]), std::max(a[2], a[3]));
    for (; f < frames; ++f) peak = framePeak(peak, s + 2 * f);
    return peak;
}

}  // namespace

re_engine* re_engine_create() {
    re_engine* eng = new (std::nothrow) re_engine();
    if (!eng) return nullptr;
    eng->clock.tick_seconds = re_host_tick_seconds();
    eng->clock.pub_period.store(1.0 / kReEngineRate, std::memory_order_relaxed);
    eng->clock.pub_block.store(512, std::memory_order_relaxed);
    eng->clock.period = 1.0 / kReEngineRate;
    eng->clock.expected_sample_time = -1.0;
    const re_kernel* unity = re_kernel_for(1.0);
    for (re_reader& rd : eng->readers) initReader(&rd, unity);
    std::atomic_thread_fence(std::memory_order_release);
    return eng;
}

void re_engine_destroy(re_engine* eng) {
    delete eng;
}

void re_engine_reset(re_engine* eng) {
    if (!eng) return;
    eng->frames_written.store(0, std::memory_order_release);
    re_clock& c = eng->clock;
    const uint32_t s = c.seq.load(std::memory_order_relaxed);
    c.seq.store(s + 1, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_release);
    c.pub_valid.store(0, std::memory_order_relaxed);
    c.pub_frame.store(0.0, std::memory_order_relaxed);
    c.pub_host.store(0.0, std::memory_order_relaxed);
    c.pub_discontinuities.store(0, std::memory_order_relaxed);
    c.pub_step_frame.store(0.0, std::memory_order_relaxed);
    c.seq.store(s + 2, std::memory_order_release);
    c.locked = 0;
    c.anchor_frame = 0.0;
    c.anchor_host = 0.0;
    c.discontinuities = 0;
    c.step_frame = 0.0;
    c.expected_sample_time = -1.0;
    c.delivery_lag = 0.0;
    c.pub_delivery_lag.store(0.0, std::memory_order_relaxed);
    c.stray_blocks = 0;
    for (re_reader& rd : eng->readers) {
        rd.reset_pending.store(1, std::memory_order_release);
        rd.primed.store(0, std::memory_order_relaxed);
        rd.timed.store(0, std::memory_order_relaxed);
        rd.host_timed = 0;
        rd.last_present = 0.0;
        rd.seen_discontinuities = 0;
        rd.snap_discontinuities = 0;
        rd.snap_valid = 0;
    }
}

void re_engine_write(re_engine* eng, const float* frames, uint32_t count) {
    const uint64_t w = eng->frames_written.load(std::memory_order_relaxed);
    uint32_t done = 0;
    while (done < count) {
        const uint32_t index = static_cast<uint32_t>((w + done) & kReRingMask);
        const uint32_t run = std::min(count - done, kReRingFrames - index);
        std::memcpy(&eng->ring[index * 2], frames + static_cast<size_t>(done) * 2,
                    sizeof(float) * 2 * run);
        done += run;
    }
    // The blocks' peaks, before the frames are published: a reader that sees a block's frames
    // written sees its peak. A block's first frame starts its peak afresh.
    const float* s = frames;
    for (uint64_t f = w, end = w + count; f < end;) {
        const uint64_t block = f / kRePeakFrames;
        const uint64_t blockEnd = std::min(end, (block + 1) * kRePeakFrames);
        std::atomic<float>& slot = eng->peaks[block % kRePeakBlocks];
        float peak = f % kRePeakFrames == 0 ? 0.0f : slot.load(std::memory_order_relaxed);
        peak = framesPeak(peak, s, blockEnd - f);
        s += 2 * (blockEnd - f);
        f = blockEnd;
        slot.store(peak, std::memory_order_relaxed);
    }
    eng->frames_written.store(w + count, std::memory_order_release);
}

uint64_t re_engine_frames_written(const re_engine* eng) {
    return eng->frames_written.load(std::memory_order_acquire);
}

void re_engine_envelope(const re_engine* eng, float* out, uint32_t buckets,
                        uint32_t framesPerBucket) {
    if (!eng || !out || buckets == 0) return;
    uint64_t p = 1;
    if (buckets <= kReRingFrames) {
        p = std::clamp<uint64_t>(framesPerBucket, 1, kReRingFrames / buckets);
    }
    const uint64_t w = eng->frames_written.load(std::memory_order_acquire);
    const int64_t start = static_cast<int64_t>(w) - static_cast<int64_t>(p * buckets);
    constexpr int64_t block = kRePeakFrames;
    // Frames before this one were overwritten or never written: silence. (The buckets end at
    // the newest frame written.)
    const int64_t oldest =
        std::max<int64_t>(0, static_cast<int64_t>(w) - static_cast<int64_t>(kReRingFrames));
    for (uint32_t b = 0; b < buckets; ++b) {
        float peak = 0.0f;
        int64_t frame = std::max(start + static_cast<int64_t>(b * p), oldest);
        const int64_t end =
            std::min(start + static_cast<int64_t>((b + 1) * p), static_cast<int64_t>(w));
        while (frame < end) {
            const int64_t blockEnd = std::min((frame / block + 1) * block, end);
            if (blockEnd - frame == block) {  // a whole block, by its peak
                const auto& slot = eng->peaks[static_cast<uint64_t>(frame / block) % kRePeakBlocks];
                peak = std::max(peak, slot.load(std::memory_order_relaxed));
            } else {  // part of a block: its frames lie side by side in the ring
                peak =
                    framesPeak(peak, &eng->ring[(static_cast<uint64_t>(frame) & kReRingMask) * 2],
                               static_cast<uint64_t>(blockEnd - frame));
            }
            frame = blockEnd;
        }
        out[b] = peak;
    }
}

void re_engine_recent(const re_engine* eng, float* out, uint32_t count, uint32_t skip) {
    if (!eng || !out || count == 0) return;
    const uint32_t n = std::min(count, kReRingFrames);
    const uint32_t k = std::min(skip, kReRingFrames - n);
    const uint64_t w = eng->frames_written.load(std::memory_order_acquire);
    const int64_t first =
        static_cast<int64_t>(w) - static_cast<int64_t>(k) - static_cast<int64_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t frame = first + i;
        if (!frameReadable(frame, w)) {
            out[i] = 0.0f;
            continue;
        }
        const float* s = &eng->ring[(static_cast<uint64_t>(frame) & kReRingMask) * 2];
        out[i] = (s[0] + s[1]) * 0.5f;
    }
}

}  // namespace ondrel
