#pragma once
// The real gain sink: hands the model's gain maps to the mixer worker and turns the worker's
// reports into main-thread state (running, stopped or silent; the applications that could not
// be taken; the process objects that mixes replay).
//
// Thread: main thread only. Reports cross from the worker's queues to the main queue and are
// dropped once the engine is gone.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/mixer/app_gain.h"
#include "core/mixer/mixer_worker.h"

namespace ondrel {

class AppMixerEngine final : public AppGainSink {
  public:
    enum class State { running, stopped, silent };
    using BuilderFactory = std::function<std::unique_ptr<MixBuilder>(std::shared_ptr<Queue>)>;

    explicit AppMixerEngine(const BuilderFactory& makeBuilder);
    ~AppMixerEngine() override;
    AppMixerEngine(const AppMixerEngine&) = delete;
    AppMixerEngine& operator=(const AppMixerEngine&) = delete;

    State state() const { return state_; }
    const std::set<std::string>& unavailable() const { return unavailable_; }
    const std::vector<uint32_t>& replaying() const { return replaying_; }
    // Called after state, unavailable or replaying changed.
    std::function<void()> onChange;
    // Someone else gave a stream of a live mix this gain (over the stream's own volume).
    std::function<void(uint32_t object, float gain)> onSetElsewhere;

    // While stopped or silent the map is dropped; the owner pushes again after a restart.
    void apply(const AppGainMap& gains) override;
    void applyRule(GainRule rule) override;
    // Where the catalogue hands a stream it has just seen start or move (any thread; holds the
    // worker weakly).
    std::function<void(uint32_t object, const std::string& id)> admitter() const;
    // Brings a stopped or silent engine back; false while a pass is still inside the server.
    bool restart();
    // Removes every mix (puts every stream back), waiting up to `waitSec` for it; called once
    // at quit (tests on a virtual loop pass 0 and run the loop).
    void shutdown(double waitSec = 1.5);

  private:
    void take(const MixerWorker::Report& report);

    State state_ = State::running;
    std::set<std::string> unavailable_;
    std::vector<uint32_t> replaying_;
    std::shared_ptr<MixerWorker> worker_;
    std::shared_ptr<AppMixerEngine*> alive_;
};

}  // namespace ondrel
