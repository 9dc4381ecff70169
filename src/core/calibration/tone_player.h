#pragma once
// Plays short test sounds (timing sweeps, tap-along clicks) on the default output device and
// says when each has been played back: once the presentation time of its last frame has
// passed. Sounds play one after another in the order given, the same mono signal on every
// channel. The completion receives the host time (ticks) at which the sound's first frame was
// presented, or 0 when it was not played through (an empty sound, or the player stopped or
// lost its device first): every completion runs exactly once, so no caller waits forever.
//
// Main thread only (completions run there too), except the IO proc, which runs on the
// device's IO thread and never allocates, locks or blocks.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/audio/audio_system.h"

namespace ondrel {

class TonePlayer final {
  public:
    using Completion = std::function<void(uint64_t firstFrameHostTime)>;

    // The rate of the sounds handed to play(); they are converted to the device's rate.
    explicit TonePlayer(double sampleRate = 48000);
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    double sampleRate() const { return sampleRate_; }
    bool isStarted() const;
    AudioObjectId device() const;

    // Opens an output IO proc on the default output; nothing when already started. The
    // failing call's status otherwise (kAudioErrorDeviceUnavailable without an output).
    std::optional<AudioStatus> start();
    // Stops the IO proc and runs the completions of every sound not yet reported.
    void stop();

    // Queues a mono sound at sampleRate() times `gain` (nothing clipped). An empty sound
    // completes at once, on the calling thread.
    void play(std::span<const float> sound, float gain, Completion completion);

    // The tap-along click: decaying white noise, the same samples on every call; at least one.
    static std::vector<float> click(double sampleRate, double durationSec);

    struct State;

  private:
    double sampleRate_;
    std::shared_ptr<State> state_;
};

}  // namespace ondrel
