#pragma once
// The engine's pull for network senders: fills `frames` interleaved stereo frames of `slot`,
// at the rate the slot was prepared for, into `into` (2 × frames floats). Called on a pump
// thread.

#include <cstdint>
#include <functional>

#include "core/airplay/airplay_sender.h"

namespace ondrel {

using NetworkPull = std::function<void(int slot, float* into, uint32_t frames)>;

// An AirPlay sender's render over one slot of a pull.
inline AirPlaySender::Render renderSlot(NetworkPull pull, int slot) {
    return
        [pull = std::move(pull), slot](float* into, uint32_t frames) { pull(slot, into, frames); };
}

}  // namespace ondrel
