#pragma once
// A PulseAudio channel map as PipeWire's channel positions, so that a native stream's
// channels meet its device's one to one and the server never remixes them.

#include <pulse/channelmap.h>

#include <cstdint>

namespace ondrel {

// PipeWire's position for one PulseAudio position (an auxiliary one for those it lacks).
uint32_t pipewireChannelPosition(pa_channel_position_t position);

// Fills `positions` (room for `channels`) from `map`; false when the map does not describe
// `channels` channels, and the positions are then left unset.
bool pipewireChannelPositions(const pa_channel_map& map, uint32_t channels, uint32_t* positions);

}  // namespace ondrel
