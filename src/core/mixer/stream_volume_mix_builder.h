#pragma once
// Mixes as sound-server stream volumes: an application is heard at its gain by setting each of
// its playback streams' volumes (the audio layer's process objects) to their own volumes times
// the gain, and given back at their own volumes (StreamVolumes). Start gains and crossfades
// change nothing: a replacement simply takes over the streams, and the replaced mix's teardown
// spares them. A stream that has vanished is skipped; a write the server refuses fails the
// build. A stream the server sets back in its first seconds is written again, and a volume
// someone else sets later is reported (SettlingStreams). New streams are admitted at once.
//
// Thread: the worker's queue; setGain from the caller's thread only hands the writes to
// `writeQueue` so that the caller never waits for the server.

#include <memory>

#include "core/mixer/lowered_streams.h"
#include "core/mixer/mix_builder.h"
#include "core/mixer/settling_streams.h"
#include "core/mixer/stream_volumes.h"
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
    bool admits() const override { return true; }
    void admit(uint32_t object, float gain) override;
    void release(uint32_t object) override;
    size_t retryGiveBacks() override { return volumes_->retryGiveBacks(); }
    size_t pendingGiveBacks() const override { return volumes_->givingBack(); }
    void finish() override { volumes_->forgetLoweredKeys(); }
    void reportSetElsewhere(SetElsewhere report) override { *setElsewhere_ = std::move(report); }

    // The streams' own volumes (for the start's repair of what a crash left lowered).
    const std::shared_ptr<StreamVolumes>& volumes() const { return volumes_; }

  private:
    std::shared_ptr<Queue> writeQueue_;
    std::shared_ptr<StreamVolumes> volumes_;
    std::shared_ptr<SettlingStreams> settling_;
    std::shared_ptr<SetElsewhere> setElsewhere_ = std::make_shared<SetElsewhere>();
};

}  // namespace ondrel
