#pragma once
// A test builder: stream-volume mixes whose next build the sound server holds for a while in
// virtual time, every other queue running meanwhile.

#include <utility>

#include "core/mixer/stream_volume_mix_builder.h"
#include "platform/dispatch/test_loop.h"

namespace ondrel {

class HeldBuilder final : public MixBuilder {
  public:
    HeldBuilder(TestLoop& loop, std::shared_ptr<Queue> queue, double& holdSec)
        : loop_(loop), inner_(std::move(queue)), holdSec_(holdSec) {}
    std::optional<Mix> build(const std::string& id, const AppGain& gain, const std::string& uid,
                             float start) override {
        if (holdSec_ > 0) loop_.advance(std::exchange(holdSec_, 0));
        return inner_.build(id, gain, uid, start);
    }
    void setGain(Mix& mix, float gain) override { inner_.setGain(mix, gain); }
    void crossfade(Mix& old, Mix& next) override { inner_.crossfade(old, next); }
    void destroy(Mix& mix, const std::vector<uint32_t>& spare) override {
        inner_.destroy(mix, spare);
    }
    bool replays() const override { return false; }
    bool provenByBuilding() const override { return true; }
    bool admits() const override { return true; }
    void admit(uint32_t object, float gain) override { inner_.admit(object, gain); }
    void release(uint32_t object) override { inner_.release(object); }
    size_t retryGiveBacks() override { return inner_.retryGiveBacks(); }
    size_t pendingGiveBacks() const override { return inner_.pendingGiveBacks(); }
    void finish() override { inner_.finish(); }
    void reportSetElsewhere(SetElsewhere report) override {
        inner_.reportSetElsewhere(std::move(report));
    }

  private:
    TestLoop& loop_;
    StreamVolumeMixBuilder inner_;
    double& holdSec_;
};

}  // namespace ondrel
