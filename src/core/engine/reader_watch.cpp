#include "core/engine/reader_watch.h"

namespace ondrel {

ReaderWatch::Verdict ReaderWatch::observe(int slot, const Sample& sample, double nowSec) {
    if (slot < 0 || slot >= kSlots) return Verdict::playing;
    std::optional<State>& state = states_[static_cast<size_t>(slot)];
    if (!sample.open) {
        state.reset();
        return Verdict::playing;
    }
    if (!state) {
        state = State{sample.readPosition, sample.framesWritten, std::nullopt, std::nullopt};
        return Verdict::playing;
    }
    const bool moved = sample.readPosition != state->position;
    // A capture that stopped stops every reader, and a reader whose delay reaches further
    // back than the capture has run waits rightly: neither is the reader's fault.
    const bool captureRan = sample.framesWritten > state->written;
    const bool enoughCaptured = sample.framesWritten >= sample.framesNeeded;
    state->position = sample.readPosition;
    state->written = sample.framesWritten;
    if (moved || !captureRan || !enoughCaptured) {
        state->stillSince.reset();
        return Verdict::playing;
    }
    if (!state->stillSince) state->stillSince = nowSec;
    const double still = nowSec - *state->stillSince;
    const double sinceReprime =
        state->lastReprime ? nowSec - *state->lastReprime : kReprimeAfterSec;
    if (still >= kReprimeAfterSec && sinceReprime >= kReprimeAfterSec) {
        state->lastReprime = nowSec;
        return Verdict::reprime;
    }
    return still >= kStalledAfterSec ? Verdict::stalled : Verdict::playing;
}

void ReaderWatch::forget(int slot) {
    if (slot >= 0 && slot < kSlots) states_[static_cast<size_t>(slot)].reset();
}

}  // namespace ondrel
