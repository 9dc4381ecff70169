// The device callbacks must never allocate: several simulated seconds of capture and output
// callbacks (with delay, equaliser, mix and rate changes from the "main thread" in between) run
// under a counter of every operator new and malloc made while a callback is on the stack.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ring_engine/app_mixer.h"
#include "ring_engine/ring_engine.h"
#include "sim_driver.h"
#include "support/engine_ptr.h"

namespace {
std::atomic<long> gCallbackAllocations{0};
void noteAllocation() {
    if (ondrel::testkit::gInCallback) gCallbackAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void* operator new(std::size_t n) {
    noteAllocation();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    noteAllocation();
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return operator new(n, std::nothrow);
}
void* operator new(std::size_t n, std::align_val_t a) {
    noteAllocation();
    const std::size_t al = static_cast<std::size_t>(a);
    if (void* p = std::aligned_alloc(al, (n + al - 1) / al * al)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    noteAllocation();
    const std::size_t al = static_cast<std::size_t>(a);
    return std::aligned_alloc(al, (n + al - 1) / al * al);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

#if !defined(__SANITIZE_ADDRESS__)
// Plain malloc from a callback counts too (the sanitizer build keeps its own allocator).
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* malloc(std::size_t n) {
    noteAllocation();
    return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t m) {
    noteAllocation();
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, std::size_t n) {
    noteAllocation();
    return __libc_realloc(p, n);
}
#endif

namespace ondrel {
namespace {

using testkit::EnginePtr;

void noise(uint64_t frame, float* left, float* right) {
    const uint64_t z = (frame + 1) * 0x9E3779B97F4A7C15ull;
    *left = static_cast<float>(static_cast<int64_t>(z >> 40) - (1 << 23)) / (1 << 24);
    *right = -*left;
}

TEST(RealtimeHygieneTest, CallbacksNeverAllocate) {
    EnginePtr eng{re_engine_create()};
    testkit::SimDriver sim(eng.get(), &noise);
    const double rates[] = {44100, 48000, 96000, 32000, 192000};
    for (int32_t slot = 0; slot < 5; ++slot) {
        testkit::SimOutput o;
        o.slot = slot;
        o.nominalRate = rates[slot];
        o.ppm = 40.0 * (slot - 2);
        o.bufferFrames = 128u << (slot % 3);
        o.timed = slot != 3;  // one device gives no presentation times
        o.leadSec = 0.004 + 0.03 * slot;
        o.channels = slot == 4 ? 1 : 2;
        sim.addOutput(o);
        re_engine_set_gain(eng.get(), slot, 0.8f);
        re_engine_set_test_gain(eng.get(), slot, slot == 2 ? 1.0f : 0.0f);
    }
    re_engine_set_master_eq_enabled(eng.get(), true);
    for (int b = 0; b < 6; ++b)
        re_engine_set_master_eq_band(eng.get(), b, b + 1, 200.0 * (b + 1), 3, 1);
    gCallbackAllocations = 0;
    for (int step = 0; step < 8; ++step) {
        // Main-thread changes between stretches of callbacks.
        re_engine_set_delay_ms(eng.get(), step % 5, 5.0 * step);
        re_engine_set_eq_enabled(eng.get(), step % 5, step % 2 == 0);
        re_engine_set_eq_band(eng.get(), step % 5, step % 6, 1 + step % 7, 500, -4, 2);
        re_engine_set_mix(eng.get(), step % 5, 0.5f, 0.5f, 0.5f, 0.5f);
        if (step == 5) re_engine_reset_reader(eng.get(), 1);
        sim.run(0.75);
    }
    for (int32_t slot = 0; slot < 5; ++slot) EXPECT_TRUE(re_engine_primed(eng.get(), slot)) << slot;
    EXPECT_EQ(gCallbackAllocations.load(), 0);

    // The counter itself works: an allocation inside the window is seen.
    testkit::gInCallback = true;
    void* p = ::operator new(16);
    asm volatile("" : : "r"(p) : "memory");  // keep the call from being elided
    ::operator delete(p);
    testkit::gInCallback = false;
    EXPECT_GE(gCallbackAllocations.load(), 1);
}

TEST(RealtimeHygieneTest, AppMixCallbackNeverAllocates) {
    re_app_mix* mix = re_app_mix_create(1.0f);
    ASSERT_NE(mix, nullptr);
    re_app_mix_set_route(mix, 1, 0, 0, 0, 1);
    float own[512 * 2] = {}, tapped[512 * 2], out[512 * 2];
    for (int i = 0; i < 1024; ++i) tapped[i] = (i % 7) * 0.1f - 0.3f;
    AudioBuffer inBuffers[2] = {{2, sizeof own, own}, {2, sizeof tapped, tapped}};
    AudioBuffer outBuffer{2, sizeof out, out};
    AudioBufferList in{2, inBuffers}, output{1, &outBuffer};
    gCallbackAllocations = 0;
    testkit::gInCallback = true;
    for (int i = 0; i < 200; ++i) {
        re_app_mix_set_gain(mix, i % 2 ? 0.2f : 0.9f);
        re_app_mix_ioproc(3, nullptr, &in, nullptr, &output, nullptr, mix);
    }
    testkit::gInCallback = false;
    EXPECT_EQ(gCallbackAllocations.load(), 0);
    EXPECT_EQ(re_app_mix_heard(mix), 200u);
    re_app_mix_destroy(mix);
}

}  // namespace
}  // namespace ondrel
