#pragma once
// Mixes that replay an application through a process tap: a private tap on its processes (a
// stereo mixdown, silent at their usual output while it is read), a private aggregate device
// that joins the tap to the output device, a state block, and the per-app mix callback on the
// aggregate that plays the tapped sound into the output's stereo pair at the mix's gain. The
// objects are made in the order tap, aggregate, state block, callback, start, and destroyed in
// the reverse order. A replacement starts silent and fades in while the old mix fades out.
//
// Aggregates are named "Ondrel Mixer" and get the UID prefix kAggregateUIDPrefix, by which the
// device lists recognise and hide them.
//
// Thread: the worker's queue; setGain and counters from any thread while the mix lives.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/mixer/mix_builder.h"
#include "platform/audio/types.h"

namespace ondrel {

class TapMixBuilder final : public MixBuilder {
  public:
    static constexpr const char* kAggregateUIDPrefix = "com.quennet.ondrel.mixer.";
    static constexpr const char* kAggregateName = "Ondrel Mixer";
    static constexpr const char* kTapNamePrefix = "Ondrel mixer ";
    // How long a crossfade waits for the new mix's first cycle, and lets the old one fade.
    static constexpr double kFirstCycleWaitSec = 0.15;
    static constexpr double kFirstCyclePollSec = 0.005;
    static constexpr double kFadeOutSec = 0.012;

    // One channel of an output: the buffer that carries it and the channel within the buffer.
    struct Place {
        uint32_t buffer = 0;
        uint32_t channel = 0;
        friend bool operator==(const Place&, const Place&) = default;
    };
    // An output device as a mix needs it.
    struct Output {
        std::string uid;
        uint32_t inputStreams = 0;  // the device's own; the tap's buffer comes right after them
        Place left, right;
        bool drift = true;  // drift compensation for the tap: not over Bluetooth
    };

    // The device's description; none without a device or a UID.
    static std::optional<Output> currentOutput(std::optional<AudioObjectId> device);
    // The device's stereo pair over its output streams (channels 1 and 2: the layer reports no
    // preferred pair).
    static std::pair<Place, Place> stereoRoute(AudioObjectId device);
    // 1-based channels located over stream widths; a channel beyond every stream falls back to
    // the first buffer (channel 0 for channel 1, channel 1 for any higher one). A channel of 0
    // takes the default pair 1 and 2.
    static std::pair<Place, Place> stereoRoute(uint32_t first, uint32_t second,
                                               const std::vector<uint32_t>& widths);
    // The channel count of each output stream, in stream order; empty when unreadable.
    static std::vector<uint32_t> streamWidths(AudioObjectId device);
    // Limits the IO proc to input stream `stream` of the device (when it has at least two).
    static void useOnly(uint32_t stream, AudioObjectId device, IOProcId proc);

    std::optional<Mix> build(const std::string& id, const AppGain& gain,
                             const std::string& outputUID, float startGain) override;
    void setGain(Mix& mix, float gain) override;
    void crossfade(Mix& old, Mix& replacement) override;
    // The tap covers only what it taps, so the objects to spare need nothing done.
    void destroy(Mix& mix, const std::vector<uint32_t>& spare = {}) override;
    bool replays() const override { return true; }
    bool provenByBuilding() const override { return false; }
    std::optional<MixCounters> counters(const Mix& mix) const override;
};

}  // namespace ondrel
