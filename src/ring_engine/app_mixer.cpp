#include "ring_engine/app_mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ondrel {

struct re_app_mix {
    std::atomic<float> target{0};
    float current = 0;  // the callback's alone
    uint32_t sourceBuffer = 0xFFFFFFFFu;
    uint32_t leftBuffer = 0;
    uint32_t leftChannel = 0;
    uint32_t rightBuffer = 0;
    uint32_t rightChannel = 1;
    std::atomic<uint32_t> blocks{0};
    std::atomic<uint32_t> heard{0};
};

namespace {

// A full swing between 0 and 1 takes 240 frames (5 ms at 48 kHz).
constexpr float kRampStep = 1.0f / 240.0f;

struct Destination {
    float* first = nullptr;
    uint32_t stride = 0;
    uint32_t frames = 0;
};

// The channel `channel` of output buffer `buffer`, or nothing when the list does not hold it.
bool resolve(AudioBufferList* out, uint32_t buffer, uint32_t channel, Destination& d) {
    if (buffer >= out->count) return false;
    AudioBuffer& b = out->buffers[buffer];
    if (b.data == nullptr || channel >= b.channels) return false;
    d.first = static_cast<float*>(b.data) + channel;
    d.stride = b.channels;
    d.frames = b.byteSize / (b.channels * 4u);
    return true;
}

}  // namespace

re_app_mix* re_app_mix_create(float gain) {
    void* memory = std::calloc(1, sizeof(re_app_mix));
    if (memory == nullptr) return nullptr;
    auto* mix = new (memory) re_app_mix();
    mix->target.store(gain, std::memory_order_relaxed);
    mix->current = gain;
    return mix;
}

void re_app_mix_destroy(re_app_mix* mix) {
    if (mix == nullptr) return;
    mix->~re_app_mix();
    std::free(mix);
}

void re_app_mix_set_gain(re_app_mix* mix, float gain) {
    if (mix != nullptr) mix->target.store(gain, std::memory_order_relaxed);
}

void re_app_mix_set_route(re_app_mix* mix, uint32_t sourceBuffer, uint32_t leftBuffer,
                          uint32_t leftChannel, uint32_t rightBuffer, uint32_t rightChannel) {
    if (mix == nullptr) return;
    mix->sourceBuffer = sourceBuffer;
    mix->leftBuffer = leftBuffer;
    mix->leftChannel = leftChannel;
    mix->rightBuffer = rightBuffer;
    mix->rightChannel = rightChannel;
}

uint32_t re_app_mix_blocks(const re_app_mix* mix) {
    return mix == nullptr ? 0 : mix->blocks.load(std::memory_order_relaxed);
}

uint32_t re_app_mix_heard(const re_app_mix* mix) {
    return mix == nullptr ? 0 : mix->heard.load(std::memory_order_relaxed);
}

int32_t re_app_mix_ioproc(AudioObjectId, const AudioTimeStamp*, const AudioBufferList* inputData,
                          const AudioTimeStamp*, AudioBufferList* outputData, const AudioTimeStamp*,
                          void* clientData) {
    auto* mix = static_cast<re_app_mix*>(clientData);
    if (outputData == nullptr || mix == nullptr) return 0;
    // Whatever the route leaves untouched carries silence.
    for (uint32_t b = 0; b < outputData->count; ++b) {
        AudioBuffer& buffer = outputData->buffers[b];
        if (buffer.data != nullptr) std::memset(buffer.data, 0, buffer.byteSize);
    }
    mix->blocks.fetch_add(1, std::memory_order_relaxed);

    if (inputData == nullptr || mix->sourceBuffer >= inputData->count) return 0;
    const AudioBuffer& source = inputData->buffers[mix->sourceBuffer];
    const uint32_t c = source.channels;
    if (source.data == nullptr || c == 0) return 0;
    const auto* in = static_cast<const float*>(source.data);

    Destination left, right;
    const bool hasLeft = resolve(outputData, mix->leftBuffer, mix->leftChannel, left);
    const bool hasRight = resolve(outputData, mix->rightBuffer, mix->rightChannel, right);
    uint32_t n = source.byteSize / (c * 4u);
    if (hasLeft) n = std::min(n, left.frames);
    if (hasRight) n = std::min(n, right.frames);
    if (n == 0) return 0;

    const float target = mix->target.load(std::memory_order_relaxed);
    float current = mix->current;
    float peak = 0;
    const uint32_t rightOffset = c == 1 ? 0 : 1;
    for (uint32_t i = 0; i < n; ++i) {
        if (current < target) {
            current = std::min(current + kRampStep, target);
        } else if (current > target) {
            current = std::max(current - kRampStep, target);
        }
        const float l = in[i * c];
        const float r = in[i * c + rightOffset];
        peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
        if (hasLeft) left.first[i * left.stride] = l * current;
        if (hasRight) right.first[i * right.stride] = r * current;
    }
    mix->current = current;
    if (peak > 0) mix->heard.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

}  // namespace ondrel
