// Capture and output device callbacks: buffer layouts in, interleaved stereo through the engine,
// buffer layouts out.

#include "ring_engine/hal_glue.h"

#include <algorithm>
#include <cstring>

#include "ring_engine/ring_engine.h"

namespace ondrel {

namespace {

void clearBuffer(AudioBuffer& b) {
    if (b.data && b.byteSize) std::memset(b.data, 0, b.byteSize);
}

// Writes `frames` samples of one channel of the interleaved stereo `src` into buffer `b`, whose
// frames are `stride` floats apart; the rest of the buffer is silent.
void deliverChannel(AudioBuffer& b, const float* src, int channel, uint32_t frames) {
    if (!b.data) return;
    clearBuffer(b);
    const uint32_t stride = std::max<uint32_t>(b.channels, 1);
    const uint32_t room = b.byteSize / (4 * stride);
    float* dst = static_cast<float*>(b.data);
    const uint32_t n = std::min(frames, room);
    for (uint32_t i = 0; i < n; ++i) dst[i * stride] = src[2 * i + channel];
}

// Lays `frames` interleaved stereo frames into the output buffers: both channels into the first
// buffer when it has two or more, else one channel each into the first two buffers; every other
// channel and buffer is silent.
void deliverFrames(AudioBufferList& outputData, const float* stereo, uint32_t frames) {
    AudioBuffer& first = outputData.buffers[0];
    const uint32_t channels = first.channels;
    if (channels >= 2) {
        clearBuffer(first);
        float* dst = static_cast<float*>(first.data);
        for (uint32_t i = 0; i < frames; ++i) {
            dst[i * channels] = stereo[2 * i];
            dst[i * channels + 1] = stereo[2 * i + 1];
        }
        for (uint32_t b = 1; b < outputData.count; ++b) clearBuffer(outputData.buffers[b]);
    } else {
        deliverChannel(first, stereo, 0, frames);
        if (outputData.count >= 2) deliverChannel(outputData.buffers[1], stereo, 1, frames);
        for (uint32_t b = 2; b < outputData.count; ++b) clearBuffer(outputData.buffers[b]);
    }
}

}  // namespace

int32_t re_input_ioproc(AudioObjectId, const AudioTimeStamp* now, const AudioBufferList* inputData,
                        const AudioTimeStamp* inputTime, AudioBufferList*, const AudioTimeStamp*,
                        void* clientData) {
    auto* ctx = static_cast<re_input_ctx*>(clientData);
    if (!ctx || !ctx->eng) return 0;
    if (!inputData || inputData->count == 0 || !inputData->buffers) return 0;
    re_engine* eng = ctx->eng;
    const AudioBuffer& first = inputData->buffers[0];
    const uint32_t channels = first.channels;

    if (inputTime && (inputTime->flags & kTimeStampHostTimeValid)) {
        const uint32_t frames = first.byteSize / (4 * std::max<uint32_t>(channels, 1));
        const double sampleTime =
            (inputTime->flags & kTimeStampSampleTimeValid) ? inputTime->sampleTime : -1.0;
        // The clock learns the block before it is written, under the number its first frame
        // gets, and when it was handed over.
        const double deliveredSec = now && (now->flags & kTimeStampHostTimeValid)
                                        ? re_engine_host_ticks_to_sec(eng, now->hostTime)
                                        : 0.0;
        re_engine_note_capture_delivered(
            eng, re_engine_frames_written(eng), std::min(frames, kReCallbackFrames),
            re_engine_host_ticks_to_sec(eng, inputTime->hostTime), sampleTime, deliveredSec);
    }
    if (!first.data) return 0;
    const float* src = static_cast<const float*>(first.data);
    if (channels == 2) {
        re_engine_write(eng, src, std::min(first.byteSize / 8, kReCallbackFrames));
    } else if (channels > 2) {
        const uint32_t n = std::min(first.byteSize / (4 * channels), kReCallbackFrames);
        for (uint32_t i = 0; i < n; ++i) {
            ctx->scratch[2 * i] = src[i * channels];
            ctx->scratch[2 * i + 1] = src[i * channels + 1];
        }
        re_engine_write(eng, ctx->scratch, n);
    } else {
        uint32_t n = std::min(first.byteSize / 4, kReCallbackFrames);
        const float* right = src;  // a single mono buffer plays on both sides
        if (inputData->count >= 2) {
            const AudioBuffer& second = inputData->buffers[1];
            if (second.data) {
                right = static_cast<const float*>(second.data);
                n = std::min(n, second.byteSize / 4);
            }
        }
        for (uint32_t i = 0; i < n; ++i) {
            ctx->scratch[2 * i] = src[i];
            ctx->scratch[2 * i + 1] = right[i];
        }
        re_engine_write(eng, ctx->scratch, n);
    }
    return 0;
}

int32_t re_output_ioproc(AudioObjectId, const AudioTimeStamp*, const AudioBufferList*,
                         const AudioTimeStamp*, AudioBufferList* outputData,
                         const AudioTimeStamp* outputTime, void* clientData) {
    auto* ctx = static_cast<re_output_ctx*>(clientData);
    if (!outputData || outputData->count == 0 || !outputData->buffers) return 0;
    if (!ctx || !ctx->eng) {
        for (uint32_t b = 0; b < outputData->count; ++b) clearBuffer(outputData->buffers[b]);
        return 0;
    }
    AudioBuffer& first = outputData->buffers[0];
    const uint32_t channels = first.channels;
    // A buffer without channels (or too small for one frame) gets nothing rendered into it.
    const uint32_t frames =
        channels == 0 ? 0 : std::min(first.byteSize / (4 * channels), kReCallbackFrames);
    if (frames == 0 || !first.data) {
        for (uint32_t b = 0; b < outputData->count; ++b) clearBuffer(outputData->buffers[b]);
        return 0;
    }
    double presentSec = 0.0;
    if (outputTime && (outputTime->flags & kTimeStampHostTimeValid)) {
        presentSec = re_engine_host_ticks_to_sec(ctx->eng, outputTime->hostTime);
    }
    // A sample time beyond where the last render ended: the device went on without the frames
    // between.
    const bool counted = outputTime && (outputTime->flags & kTimeStampSampleTimeValid);
    if (counted && ctx->next_sample_time >= 0.0 &&
        outputTime->sampleTime > ctx->next_sample_time + 0.5) {
        re_engine_note_output_skip(ctx->eng, ctx->slot,
                                   outputTime->sampleTime - ctx->next_sample_time);
    }
    uint32_t rendered = frames;
    if (outputTime && (outputTime->flags & kTimeStampFewerFramesAllowed)) {
        rendered = re_engine_render_ready_at(ctx->eng, ctx->slot, ctx->scratch, frames, presentSec);
    } else {
        re_engine_render_at(ctx->eng, ctx->slot, ctx->scratch, frames, presentSec);
    }
    ctx->next_sample_time = counted ? outputTime->sampleTime + rendered : -1.0;
    deliverFrames(*outputData, ctx->scratch, rendered);
    if (rendered < frames) {
        for (uint32_t b = 0; b < outputData->count; ++b) {
            AudioBuffer& buffer = outputData->buffers[b];
            buffer.byteSize = rendered * std::max<uint32_t>(buffer.channels, 1) * sizeof(float);
        }
    }
    return 0;
}

}  // namespace ondrel
