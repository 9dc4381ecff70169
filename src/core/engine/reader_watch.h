#pragma once
// Tells when an output's reader has lost its lock for good: its read position stands still
// while the capture runs on and holds every frame the reader's delay asks for. Such a reader
// renders silence into a stream that the sound server still plays, so nothing else notices:
// it is reported as not playing at once and started over (re-primed) if it does not come
// back by itself. Main thread only; plain state, no clock of its own.

#include <array>
#include <optional>

namespace ondrel {

class ReaderWatch {
  public:
    static constexpr int kSlots = 20;
    // Still this long: the output counts as not playing.
    static constexpr double kStalledAfterSec = 0.3;
    // Still this long (and again after each further stretch): the reader starts over.
    static constexpr double kReprimeAfterSec = 1.0;

    struct Sample {
        bool open = false;         // a device plays the slot
        double readPosition = 0;   // the reader's last read position, capture frames
        double framesWritten = 0;  // capture frames written so far
        double framesNeeded = 0;   // what the reader's delay and lead need captured first
    };
    enum class Verdict { playing, stalled, reprime };

    // Looks at one slot's sample taken at `nowSec`. Slots outside 0...19 are always playing.
    Verdict observe(int slot, const Sample& sample, double nowSec);
    // The slot closed or its reader was reset on purpose: it starts afresh.
    void forget(int slot);

  private:
    struct State {
        double position = 0;
        double written = 0;
        std::optional<double> stillSince;
        std::optional<double> lastReprime;
    };
    std::array<std::optional<State>, kSlots> states_;
};

}  // namespace ondrel
