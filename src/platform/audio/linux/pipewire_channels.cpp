#include "platform/audio/linux/pipewire_channels.h"

#include <spa/param/audio/raw.h>

namespace ondrel {

uint32_t pipewireChannelPosition(pa_channel_position_t position) {
    switch (position) {
        case PA_CHANNEL_POSITION_MONO:
            return SPA_AUDIO_CHANNEL_MONO;
        case PA_CHANNEL_POSITION_FRONT_LEFT:
            return SPA_AUDIO_CHANNEL_FL;
        case PA_CHANNEL_POSITION_FRONT_RIGHT:
            return SPA_AUDIO_CHANNEL_FR;
        case PA_CHANNEL_POSITION_FRONT_CENTER:
            return SPA_AUDIO_CHANNEL_FC;
        case PA_CHANNEL_POSITION_REAR_CENTER:
            return SPA_AUDIO_CHANNEL_RC;
        case PA_CHANNEL_POSITION_REAR_LEFT:
            return SPA_AUDIO_CHANNEL_RL;
        case PA_CHANNEL_POSITION_REAR_RIGHT:
            return SPA_AUDIO_CHANNEL_RR;
        case PA_CHANNEL_POSITION_LFE:
            return SPA_AUDIO_CHANNEL_LFE;
        case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
            return SPA_AUDIO_CHANNEL_FLC;
        case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
            return SPA_AUDIO_CHANNEL_FRC;
        case PA_CHANNEL_POSITION_SIDE_LEFT:
            return SPA_AUDIO_CHANNEL_SL;
        case PA_CHANNEL_POSITION_SIDE_RIGHT:
            return SPA_AUDIO_CHANNEL_SR;
        case PA_CHANNEL_POSITION_TOP_CENTER:
            return SPA_AUDIO_CHANNEL_TC;
        case PA_CHANNEL_POSITION_TOP_FRONT_LEFT:
            return SPA_AUDIO_CHANNEL_TFL;
        case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT:
            return SPA_AUDIO_CHANNEL_TFR;
        case PA_CHANNEL_POSITION_TOP_FRONT_CENTER:
            return SPA_AUDIO_CHANNEL_TFC;
        case PA_CHANNEL_POSITION_TOP_REAR_LEFT:
            return SPA_AUDIO_CHANNEL_TRL;
        case PA_CHANNEL_POSITION_TOP_REAR_RIGHT:
            return SPA_AUDIO_CHANNEL_TRR;
        case PA_CHANNEL_POSITION_TOP_REAR_CENTER:
            return SPA_AUDIO_CHANNEL_TRC;
        default:
            break;
    }
    if (position >= PA_CHANNEL_POSITION_AUX0 && position <= PA_CHANNEL_POSITION_AUX31) {
        return SPA_AUDIO_CHANNEL_AUX0 + static_cast<uint32_t>(position - PA_CHANNEL_POSITION_AUX0);
    }
    return SPA_AUDIO_CHANNEL_UNKNOWN;
}

bool pipewireChannelPositions(const pa_channel_map& map, uint32_t channels, uint32_t* positions) {
    if (map.channels != channels || channels == 0 || channels > SPA_AUDIO_MAX_CHANNELS)
        return false;
    for (uint32_t i = 0; i < channels; ++i) {
        positions[i] = pipewireChannelPosition(map.map[i]);
        if (positions[i] == SPA_AUDIO_CHANNEL_UNKNOWN) return false;
    }
    return true;
}

}  // namespace ondrel
