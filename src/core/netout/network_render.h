#pragma once
// The audio a network output plays: the engine's pull of one slot, as a pump calls it.

#include <cstdint>
#include <functional>

namespace ondrel {

// Fills `frames` interleaved stereo frames (2 × frames floats) at `into`, at the rate the slot
// was prepared for. Called on the output's pump thread.
using NetworkRender = std::function<void(float* into, uint32_t frames)>;

// The engine's pull of any slot (MultiOutputEngine::renderNetworkSlot).
using NetworkPull = std::function<void(int slot, float* into, uint32_t frames)>;

}  // namespace ondrel
