#pragma once
// An IO proc for tests that writes down every block it is handed (and, for output, plays a
// tone), into memory reserved up front so that the callback neither allocates nor locks.
// Read the log after stopping the proc, or through `blocks()`/`samples()` counts while running.

#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/audio/types.h"

namespace ondrel::testkit {

struct IOLog {
    struct Block {
        uint32_t frames = 0;
        uint32_t channels = 0;
        uint32_t bufferCount = 0;
        bool input = false;
        bool output = false;
        AudioTimeStamp now{};
        AudioTimeStamp time{};  // the input or output time stamp
        uint64_t hostTicksInside = 0;
    };

    explicit IOLog(size_t maxBlocks = 20000, size_t maxSamples = 48000 * 20)
        : log(maxBlocks), mono(maxSamples) {}

    std::vector<Block> log;
    std::vector<float> mono;  // the first channel of every input block
    std::atomic<size_t> blockCount{0};
    std::atomic<size_t> sampleCount{0};
    // The scheduling policy of the thread that called first (-1: none called yet).
    std::atomic<int> policy{-1};
    // Output: a sine of this frequency and amplitude on every channel, at this rate.
    double toneHz = 0;
    double toneAmplitude = 0.5;
    double rateHz = 48000;
    double phase = 0;

    size_t blocks() const { return blockCount.load(std::memory_order_acquire); }
    size_t samples() const { return sampleCount.load(std::memory_order_acquire); }
    std::vector<float> monoSamples() const {
        return std::vector<float>(mono.begin(), mono.begin() + static_cast<long>(samples()));
    }

    static int32_t proc(AudioObjectId, const AudioTimeStamp* now, const AudioBufferList* input,
                        const AudioTimeStamp* inputTime, AudioBufferList* output,
                        const AudioTimeStamp* outputTime, void* client);
};

inline int32_t IOLog::proc(AudioObjectId, const AudioTimeStamp* now, const AudioBufferList* input,
                           const AudioTimeStamp* inputTime, AudioBufferList* output,
                           const AudioTimeStamp* outputTime, void* client) {
    auto* self = static_cast<IOLog*>(client);
    if (self->policy.load(std::memory_order_relaxed) == -1) {
        self->policy.store(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK);
    }
    Block block;
    block.now = now ? *now : AudioTimeStamp{};
    block.hostTicksInside = hostTicks();
    const AudioBufferList* list = input ? input : output;
    block.input = input != nullptr;
    block.output = output != nullptr;
    block.time = input ? (inputTime ? *inputTime : AudioTimeStamp{})
                       : (outputTime ? *outputTime : AudioTimeStamp{});
    if (list && list->count > 0) {
        const AudioBuffer& first = list->buffers[0];
        block.bufferCount = list->count;
        block.channels = first.channels;
        block.frames = first.channels ? first.byteSize / (4 * first.channels) : 0;
    }
    if (input && block.frames > 0) {
        const auto* data = static_cast<const float*>(input->buffers[0].data);
        size_t at = self->sampleCount.load(std::memory_order_relaxed);
        for (uint32_t f = 0; f < block.frames && at < self->mono.size(); ++f) {
            self->mono[at++] = data[static_cast<size_t>(f) * block.channels];
        }
        self->sampleCount.store(at, std::memory_order_release);
    }
    if (output && self->toneHz > 0 && block.frames > 0) {
        const double step = 2 * M_PI * self->toneHz / self->rateHz;
        for (uint32_t f = 0; f < block.frames; ++f) {
            const auto v = static_cast<float>(self->toneAmplitude * std::sin(self->phase));
            self->phase = std::fmod(self->phase + step, 2 * M_PI);
            for (uint32_t b = 0; b < output->count; ++b) {
                AudioBuffer& buffer = output->buffers[b];
                auto* data = static_cast<float*>(buffer.data);
                for (uint32_t c = 0; c < buffer.channels; ++c) data[f * buffer.channels + c] = v;
            }
        }
    }
    const size_t at = self->blockCount.load(std::memory_order_relaxed);
    if (at < self->log.size()) {
        self->log[at] = block;
        self->blockCount.store(at + 1, std::memory_order_release);
    }
    return 0;
}

}  // namespace ondrel::testkit
