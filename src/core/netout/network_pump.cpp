#include "core/netout/network_pump.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/engine/pcm16_quantizer.h"
#include "platform/dispatch/named_thread.h"
#include "platform/dispatch/thread_priority.h"
#include "platform/log/log.h"

namespace ondrel {

struct NetworkPump::State {
    Options options;
    NetworkRender render;
    Sink sink;
    std::atomic<bool> running{false};
    std::mutex lock;  // guards thread, started and ended
    std::condition_variable changed;
    std::thread::id thread;
    bool started = false;
    bool ended = false;
};

NetworkPump::NetworkPump(Options options, NetworkRender render, Sink sink)
    : state_(std::make_shared<State>()) {
    if (options.sampleRate <= 0) options.sampleRate = 44'100;
    if (options.blockFrames == 0) options.blockFrames = 441;
    state_->options = std::move(options);
    state_->render = std::move(render);
    state_->sink = std::move(sink);
}

NetworkPump::~NetworkPump() {
    if (!stopped_) stop();
}

bool NetworkPump::start() {
    if (started_) return false;
    started_ = true;
    std::lock_guard guard(state_->lock);
    state_->running = true;
    // The thread holds the state, so a pump that outlives its object still has it.
    const bool started =
        startDetachedThread(state_->options.threadName.c_str(), stackBytes, [state = state_] {
            {
                std::lock_guard guard(state->lock);
                state->thread = std::this_thread::get_id();
            }
            run(*state);
            std::lock_guard guard(state->lock);
            state->ended = true;
            state->changed.notify_all();
        });
    if (!started) {
        state_->running = false;
        return false;
    }
    state_->started = true;
    return true;
}

void NetworkPump::stop() {
    stop(std::numeric_limits<double>::infinity());
}

bool NetworkPump::stop(double maxWaitSec) {
    stopped_ = true;
    state_->running = false;
    std::unique_lock guard(state_->lock);
    if (!state_->started || state_->ended) return true;
    // From inside the sink or render: the thread ends once they return.
    if (state_->thread == std::this_thread::get_id()) return false;
    const auto ended = [&] { return state_->ended; };
    if (!(maxWaitSec < std::numeric_limits<double>::max())) {
        state_->changed.wait(guard, ended);
        return true;
    }
    return state_->changed.wait_for(guard, std::chrono::duration<double>(std::max(maxWaitSec, 0.0)),
                                    ended);
}

bool NetworkPump::isRunning() const {
    return state_->running;
}

void NetworkPump::run(State& state) {
    const Options& options = state.options;
    // A pump woken late on a busy machine hands its blocks over unevenly. One paced by
    // another clock (a test's) keeps its policy: that clock may not sleep at all.
    if (!options.clock) {
        const PriorityGranted granted = raiseThisThread(realtimePriority);
        logSystemf(LogLevel::info, "netout", "%{public}s runs at %{public}s",
                   {options.threadName, describe(granted)});
    }
    Clock& clock = options.clock ? *options.clock : ondrel::clock();
    const size_t samples = 2 * static_cast<size_t>(options.blockFrames);
    const double blockSeconds = static_cast<double>(options.blockFrames) / options.sampleRate;
    std::vector<float> buffer(samples);
    std::vector<uint8_t> pcm(samples * 2);
    PCM16Quantizer quantizer(ditherSeed);

    double scheduleStart = clock.now();
    uint64_t blocks = 0;  // since the schedule began
    double squares = 0;
    int traced = 0;

    while (state.running) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        if (state.render) state.render(buffer.data(), options.blockFrames);
        if (!state.running) break;  // a block rendered after the stop is not sent

        double blockSquares = 0;
        for (size_t i = 0; i < samples; ++i) {
            const float x = std::isfinite(buffer[i]) ? std::clamp(buffer[i], -1.0f, 1.0f) : 0.0f;
            const auto value = static_cast<uint16_t>(quantizer.sample(x));
            pcm[2 * i] = static_cast<uint8_t>(value & 0xFF);
            pcm[2 * i + 1] = static_cast<uint8_t>(value >> 8);
            blockSquares += static_cast<double>(x) * x;
        }
        const Block block{pcm, blocks * options.blockFrames, blocks == 0,
                          scheduleStart + static_cast<double>(blocks) * blockSeconds};
        if (!state.sink || !state.sink(block)) {
            state.running = false;
            break;
        }
        if (options.trace) {
            squares += blockSquares / static_cast<double>(samples);
            if (++traced == traceBlocks) {
                options.trace(std::sqrt(squares / traceBlocks));
                squares = 0;
                traced = 0;
            }
        }

        ++blocks;
        const double deadline = scheduleStart + static_cast<double>(blocks) * blockSeconds;
        const double now = clock.now();
        if (deadline > now) {
            clock.sleepFor(deadline - now);
        } else if (now - deadline > stallResetSec) {
            scheduleStart = now;
            blocks = 0;
        }
    }
}

}  // namespace ondrel
