#include "bare_passthrough.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace ondrel {

namespace {

constexpr uint32_t kCaptureHz = 48000;
constexpr pa_sample_spec kCaptureFormat{PA_SAMPLE_FLOAT32LE, kCaptureHz, 2};
// Larger than any delivery the record stream's fragment lets through.
constexpr size_t kScratchFrames = 48000;
constexpr double kWaitSec = 5.0;

uint32_t bytesFor(double sec, const pa_sample_spec& format) {
    return static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(sec * 1e6), &format));
}

}  // namespace

struct BarePassthrough::Impl {
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    pa_context* context = nullptr;
    pa_stream* record = nullptr;
    struct Output {
        pa_stream* stream = nullptr;
        double step = 1.0;  // capture frames per output frame
        // The next output frame's place in the capture, from the delivery's start.
        double phase = 0.0;
    };
    std::vector<Output> playback;
    std::vector<float> scratch = std::vector<float>(2 * kScratchFrames);
    bool failed = false;

    static void signalLoop(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
    }
    static void signalLoopStream(pa_stream*, void* self) {
        pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
    }
    // On the loop's thread: every delivery goes to every sink, converted by the nearest
    // earlier frame where the rates differ.
    static void onRead(pa_stream* stream, size_t, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
            if (bytes == 0) break;
            if (data) {
                for (Output& out : self->playback)
                    self->forward(out, static_cast<const float*>(data), bytes);
            }
            pa_stream_drop(stream);
        }
    }
    void forward(Output& out, const float* frames, size_t bytes) {
        const size_t count = bytes / pa_frame_size(&kCaptureFormat);
        if (out.step == 1.0) {
            pa_stream_write(out.stream, frames, bytes, nullptr, 0, PA_SEEK_RELATIVE);
            return;
        }
        size_t made = 0;
        for (; out.phase < static_cast<double>(count) && made < kScratchFrames; ++made) {
            const auto from = static_cast<size_t>(out.phase);
            scratch[2 * made] = frames[2 * from];
            scratch[2 * made + 1] = frames[2 * from + 1];
            out.phase += out.step;
        }
        out.phase -= static_cast<double>(count);
        pa_stream_write(out.stream, scratch.data(), made * 2 * sizeof(float), nullptr, 0,
                        PA_SEEK_RELATIVE);
    }

    // Waits on the loop (its lock held) until `done` or the deadline.
    template <typename Done>
    bool waitUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWaitSec);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            pa_threaded_mainloop_wait(loop);
        }
        return true;
    }
    bool ready(pa_stream* stream) {
        pa_stream_set_state_callback(stream, signalLoopStream, this);
        return waitUntil([stream] {
                   const pa_stream_state_t state = pa_stream_get_state(stream);
                   return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
               }) &&
               pa_stream_get_state(stream) == PA_STREAM_READY;
    }

    void start(const std::string& server, const std::string& monitor,
               const std::vector<Sink>& sinks, const Buffers& buffers) {
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "bare passthrough");
        pa_context_set_state_callback(context, signalLoop, this);
        if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            failed = true;
            return;
        }
        const bool connected = waitUntil([this] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!connected || pa_context_get_state(context) != PA_CONTEXT_READY) {
            failed = true;
            return;
        }
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
        for (const Sink& sink : sinks) {
            const pa_sample_spec sinkFormat{PA_SAMPLE_FLOAT32LE, sink.rateHz, 2};
            Output& out = playback.emplace_back();
            out.stream = pa_stream_new(context, "bare output", &sinkFormat, nullptr);
            out.step = static_cast<double>(kCaptureHz) / sink.rateHz;
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.fragsize = static_cast<uint32_t>(-1);
            attr.tlength = bytesFor(buffers.playbackTargetSec, sinkFormat);
            attr.minreq = bytesFor(buffers.playbackRequestSec, sinkFormat);
            attr.prebuf = bytesFor(buffers.playbackStartSec, sinkFormat);
            if (pa_stream_connect_playback(out.stream, sink.name.c_str(), &attr, flags, nullptr,
                                           nullptr) < 0 ||
                !ready(out.stream)) {
                failed = true;
                return;
            }
        }
        record = pa_stream_new(context, "bare capture", &kCaptureFormat, nullptr);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = bytesFor(buffers.recordFragmentSec, kCaptureFormat);
        pa_stream_set_read_callback(record, onRead, this);
        if (pa_stream_connect_record(
                record, monitor.c_str(), &attr,
                static_cast<pa_stream_flags_t>(flags | PA_STREAM_ADJUST_LATENCY)) < 0 ||
            !ready(record)) {
            failed = true;
        }
    }

    ~Impl() {
        pa_threaded_mainloop_lock(loop);
        for (Output& out : playback) {
            pa_stream_disconnect(out.stream);
            pa_stream_unref(out.stream);
        }
        if (record) {
            pa_stream_set_read_callback(record, nullptr, nullptr);
            pa_stream_disconnect(record);
            pa_stream_unref(record);
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }
};

BarePassthrough::BarePassthrough(const std::string& serverAddress, const std::string& monitor,
                                 const std::vector<Sink>& sinks, const Buffers& buffers)
    : impl_(std::make_unique<Impl>()) {
    pa_threaded_mainloop_start(impl_->loop);
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->start(serverAddress, monitor, sinks, buffers);
    pa_threaded_mainloop_unlock(impl_->loop);
}

BarePassthrough::~BarePassthrough() = default;

bool BarePassthrough::ok() const {
    return !impl_->failed;
}

}  // namespace ondrel
