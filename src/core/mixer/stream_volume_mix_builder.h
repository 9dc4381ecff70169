#pragma once
// Mixes as sound-server stream volumes: an application is heard at its gain by setting each of
// its playback streams' volumes (the audio layer's process objects). Start gains and
// crossfades change nothing: a replacement simply takes over the streams, and the replaced
// mix's teardown spares them. A stream that has vanished is skipped; a write the server
// refuses fails the build. A stream the server sets back in its first seconds is written again
// (SettlingStreams).
//
// Thread: the worker's queue; setGain from the caller's thread only hands the writes to
// `writeQueue` so that the caller never waits for the server.

#include <memory>

#include "core/mixer/lowered_streams.h"
#include "core/mixer/mix_builder.h"
#include "core/mixer/settling_streams.h"
#include "platform/audio/types.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

class StreamVolumeMixBuilder final : public MixBuilder {
  public:
    // With a record, every stream is noted before its first lowering and forgotten once it is
    // back at full, so that a start after a crash can repair it (LoweredStreams::repair).
    explicit StreamVolumeMixBuilder(std::shared_ptr<Queue> writeQueue,
                                    std::shared_ptr<LoweredStreams> record = nullptr);

    std::optional<Mix> build(const std::string& id, const AppGain& gain,
                             const std::string& outputUID, float startGain) override;
    void setGain(Mix& mix, float gain) override;
    void crossfade(Mix& old, Mix& replacement) override;
    void destroy(Mix& mix, const std::vector<uint32_t>& spare = {}) override;
    bool replays() const override { return false; }
    bool provenByBuilding() const override { return true; }

  private:
    AudioStatus write(uint32_t object, float gain);

    std::shared_ptr<Queue> writeQueue_;
    std::shared_ptr<LoweredStreams> record_;
    std::shared_ptr<SettlingStreams> settling_;
};

}  // namespace ondrel
