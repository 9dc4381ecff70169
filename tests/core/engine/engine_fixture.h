#pragma once
// A virtual-time world for the engine object: a TestLoop, a simulated audio system with the
// capture driver, a dispatcher whose concurrent queues hold their items until the test lets
// them run one by one (so that an open can be raced by a close, a rebind or a stop), and the
// engine's log lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/multi_output_engine.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/property_access.h"
#include "platform/audio/sim/sim_audio.h"
#include "platform/dispatch/test_loop.h"
#include "platform/log/log.h"
#include "ring_engine/ring_engine.h"

namespace ondrel::testkit {

inline float peakOf(const std::vector<float>& samples) {
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    return peak;
}

// Main and serial queues are the loop's; items of concurrent queues wait in `held` until
// released. Delayed concurrent items are not used by the engine.
class HeldDispatcher final : public Dispatcher {
  public:
    explicit HeldDispatcher(TestLoop& loop) : loop_(loop) { setDispatcher(this); }
    ~HeldDispatcher() override { setDispatcher(&loop_); }

    Queue& main() override { return loop_.main(); }
    std::shared_ptr<Queue> makeSerialQueue(const std::string& label) override {
        return loop_.makeSerialQueue(label);
    }
    std::shared_ptr<Queue> makeConcurrentQueue(const std::string& label) override {
        labels.push_back(label);
        return std::make_shared<HeldQueue>(*this, label);
    }

    // Runs the oldest held item; false when none is held.
    bool releaseNext() {
        if (held.empty()) return false;
        Task task = std::move(held.front());
        held.pop_front();
        task();
        return true;
    }
    size_t heldCount() const { return held.size(); }

    std::deque<Task> held;
    std::vector<std::string> labels;

  private:
    class HeldQueue final : public Queue {
      public:
        HeldQueue(HeldDispatcher& owner, std::string label)
            : owner_(owner), label_(std::move(label)) {}
        void async(Task task) override { owner_.held.push_back(std::move(task)); }
        void asyncAfter(double, Task task) override { owner_.held.push_back(std::move(task)); }
        bool isCurrent() const override { return false; }
        const std::string& label() const override { return label_; }

      private:
        HeldDispatcher& owner_;
        std::string label_;
    };
    TestLoop& loop_;
};

// Collects the lines the engine writes to the system log.
class LogLines {
  public:
    LogLines() {
        setLogSink([this](LogLevel, std::string_view category, std::string_view message) {
            lines.push_back(category.empty() ? std::string(message)
                                             : std::string(category) + ": " + std::string(message));
        });
    }
    ~LogLines() { setLogSink({}); }
    bool contains(const std::string& part) const {
        for (const std::string& line : lines) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }
    std::vector<std::string> lines;
};

// Sets or clears an environment variable for a scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        had_ = std::getenv(name) != nullptr;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_, previous_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::string previous_;
    bool had_ = false;
};

class EngineWorld : public ::testing::Test {
  public:
    EngineWorld() : held(loop), sim(loop.clock()), installed(sim) {}

    // The driver (added by the test or by addDriver) plays a 1 kHz sine at 0.5 into its input.
    AudioObjectId addDriver(SimDeviceConfig config = SimDeviceConfig::captureDriver()) {
        driver = sim.addDevice(config);
        sim.setSignal(driver, [](float* out, uint32_t frames, uint32_t channels, double first) {
            for (uint32_t f = 0; f < frames; ++f) {
                const auto v =
                    static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * (first + f) / 48000));
                for (uint32_t c = 0; c < channels; ++c) out[f * channels + c] = v;
            }
        });
        return driver;
    }
    AudioObjectId addOutput(const std::string& uid, double rateHz = 48000, float volume = 1.0f) {
        SimDeviceConfig config = SimDeviceConfig::output(uid, uid, rateHz);
        config.volumeScalar = volume;
        return sim.addDevice(config);
    }

    MultiOutputEngine& makeEngine() {
        engine = std::make_unique<MultiOutputEngine>();
        engine->onSlotStateChanged = [this](int slot, bool open) {
            stateChanges.push_back({slot, open});
        };
        engine->onSlotFailed = [this](int slot, int32_t status) {
            failures.push_back({slot, status});
        };
        return *engine;
    }

    // Lets every held open run and every main-queue item that follows.
    void settle() {
        for (int round = 0; round < 100; ++round) {
            bool any = false;
            while (held.releaseNext()) any = true;
            if (loop.runUntilIdle() > 0) any = true;
            if (!any) return;
        }
    }

    float volumeOf(AudioObjectId device, uint32_t element = kElementMain) {
        return readProperty<float>(sim, device, {kPropVolumeScalar, kScopeOutput, element})
            .value_or(-1.0f);
    }
    double baseRatio(int slot) { return engine->ringEngine()->readers[slot].base_ratio.load(); }

    struct StateChange {
        int slot;
        bool open;
        bool operator==(const StateChange&) const = default;
    };
    struct Failure {
        int slot;
        int32_t status;
        bool operator==(const Failure&) const = default;
    };

    TestLoop loop;
    HeldDispatcher held;
    SimAudio sim;
    ScopedAudioSystem installed;
    LogLines logs;
    ScopedEnv captureEnv{"ONDREL_CAPTURE", nullptr};
    AudioObjectId driver = kAudioObjectUnknown;
    std::vector<StateChange> stateChanges;
    std::vector<Failure> failures;
    std::unique_ptr<MultiOutputEngine> engine;  // last: goes first
};

}  // namespace ondrel::testkit
