#pragma once
// A tap's per-channel gains that undo its sink's volume (the sink's monitor carries the sound
// after the volume, a tap hears it before). A new volume is taken on at the frame where the
// recorded sound changes, not at the read that learns of it: the server hands over frames it
// recorded at the old volume for tens of milliseconds after it reports the new one (PipeWire's
// server delivers a monitor late), or frames at the new volume before the report arrives
// (PulseAudio renders the sink's queued sound again at once). A gain changed at the read lifts
// or lowers those frames by the whole step (a step down of 30 % gave 9 dB too much).
//
// Where the sound changes is found in the sound itself: the frame at which switching the gains
// leaves the corrected sound closest to what its own past predicts (a linear predictor fitted
// to the frames before the change; a step in level puts the frames after it off their
// prediction by the step times the sound). The search covers the frames handed over shortly
// before the change was learnt and those that come after it. A step found among the frames
// already handed over is taken on at once, and so is one that comes while nothing plays (the
// sound that comes next is at the new volume); where nothing stands out in a sound (noise, or
// a small step in a busy sound) the new gains are taken on with the frames captured shortly
// after the server told of the change: by then it had certainly applied the new volume.
//
// Owned by one thread: the sound server's (the stream callbacks and whoever holds the server's
// lock) for a stream of the PulseAudio API, a native PipeWire stream's data thread for that
// stream. `reset` sizes the memory; `change` and `apply` never allocate, lock, log or wait.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ondrel {

class PulseTapGain {
  public:
    static constexpr uint32_t kMaxChannels = 32;
    // The search ends with the frames captured this long after the server told of the change
    // (by the stream's capture times, which PipeWire's server stamps up to about 20 ms late;
    // the step was seen up to 37 ms before that moment and 21 ms after it), or after
    // `kSearchSec` of frames where the capture times are unknown.
    static constexpr double kCertainAfterSec = 0.04;
    static constexpr double kSearchSec = 0.1;
    // How far before the change the search looks among frames already handed over.
    static constexpr double kLookBackSec = 0.06;
    // The predictor's length, frames.
    static constexpr int32_t kOrder = 8;

    // Gains taken on at once (a stream starting), for `channels` channels at `rateHz`.
    void reset(const float* gains, uint32_t channels, uint32_t rateHz);
    // Gains for the frames from the step in the recorded sound on. A change still waiting for
    // its step is taken on at once: its step has come by now or is too small to place.
    // `learntTicks`: host time at which the server told of the change (0: unknown); it applied
    // the volume before, so frames captured after it are certainly at the new volume.
    void change(const float* gains, uint32_t channels, uint64_t learntTicks = 0);
    // Gains for the frames from the next on, for a sound that shows no step (a monitor before
    // the volume); a change still waiting is dropped.
    void set(const float* gains, uint32_t channels);
    // Multiplies `frames` interleaved frames of the channels given to `reset` in place; the
    // first was captured at host time `capturedTicks`, the rest `frameNs` apart (0: unknown).
    void apply(float* samples, uint32_t frames, uint64_t capturedTicks = 0, double frameNs = 0);

    bool waiting() const { return waiting_; }
    // Where the last change's gains were taken on, in frames after the frames handed over when
    // it was learnt (negative: its step was found among those), and whether that place was
    // found in the sound (false: the search ran out, or another change came first).
    int64_t lastChangeFrames() const { return lastChangeFrames_; }
    bool lastChangeFound() const { return lastChangeFound_; }

  private:
    using Gains = std::array<float, kMaxChannels>;
    // The step among the kept frames [from, to), as an index into them, or -1 for none.
    int64_t findStep(int64_t to);
    double turnGain(int64_t n, int64_t to) const;
    double stayDistance(int64_t n) const;
    // A linear predictor fitted to the kept frames [from, to).
    std::array<double, kOrder + 1> predictor(int64_t from, int64_t to) const;
    double raw(int64_t frame, uint32_t channel) const {
        return kept_[static_cast<size_t>(frame) * channels_ + channel];
    }
    int64_t searchFrom() const;
    // Frames after the change at which the search ends.
    int64_t searchEnd() const;
    bool silent(const float* samples, uint32_t frames) const;
    void keep(const float* samples, uint32_t frames);
    void takeOn(int64_t at, bool found);

    uint32_t channels_ = 0;
    int64_t searchFrames_ = 4800;
    int64_t lookBackFrames_ = 2880;
    Gains gains_{};
    Gains next_{};
    bool waiting_ = false;
    int64_t sinceChange_ = 0;        // frames handed over since the change that waits
    bool heardSinceChange_ = false;  // any of them, or the last before it, above silence
    // The newest frames as they came, before any gain, oldest first.
    std::vector<float> kept_;
    int64_t keptFrames_ = 0;
    int64_t changeAt_ = 0;  // the index among the kept frames of the first after the change
    // When the kept frames were captured: host time of index 0 and the time between two.
    double keptTicks_ = 0;
    double frameNs_ = 0;
    uint64_t learntTicks_ = 0;
    // The search of the change that waits: its predictor, the best place so far and the
    // frames' usual distance from their prediction.
    std::array<double, kOrder + 1> a_{};
    double best_ = 0.0;
    int64_t bestAt_ = -1;
    double distance_ = 0.0;
    int64_t counted_ = 0;
    int64_t searchedTo_ = 0;
    int64_t lastChangeFrames_ = 0;
    bool lastChangeFound_ = false;
};

}  // namespace ondrel
