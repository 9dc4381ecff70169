#include "core/mixer/app_mixer_engine.h"

#include <chrono>
#include <future>

#include "platform/log/log.h"

namespace ondrel {

AppMixerEngine::AppMixerEngine(const BuilderFactory& makeBuilder)
    : worker_(MixerWorker::create(makeBuilder)), alive_(std::make_shared<AppMixerEngine*>(this)) {
    std::weak_ptr<AppMixerEngine*> weak = alive_;
    worker_->onReport = [weak](const MixerWorker::Report& report) {
        mainQueue().async([weak, report] {
            if (auto engine = weak.lock()) (*engine)->take(report);
        });
    };
    worker_->start();
}

AppMixerEngine::~AppMixerEngine() {
    alive_.reset();
    worker_->shutdown();
}

void AppMixerEngine::apply(const AppGainMap& gains) {
    if (state_ == State::running) worker_->want(gains);
}

void AppMixerEngine::applyRule(GainRule rule) {
    worker_->setRule(std::move(rule));
}

std::function<void(uint32_t, const std::string&)> AppMixerEngine::admitter() const {
    return [weak = std::weak_ptr<MixerWorker>(worker_)](uint32_t object, const std::string& id) {
        if (auto worker = weak.lock()) worker->admit(object, id);
    };
}

bool AppMixerEngine::restart() {
    if (state_ == State::running) return true;
    if (!worker_->retry()) return false;
    state_ = State::running;
    if (onChange) onChange();
    return true;
}

void AppMixerEngine::shutdown(double waitSec) {
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    worker_->shutdown([finished] { finished->set_value(); });
    if (waitSec > 0) done.wait_for(std::chrono::duration<double>(waitSec));
}

void AppMixerEngine::take(const MixerWorker::Report& report) {
    if (const auto* set = std::get_if<MixerWorker::SetElsewhere>(&report)) {
        if (state_ == State::running && onSetElsewhere) onSetElsewhere(set->object, set->gain);
        return;
    }
    if (const auto* u = std::get_if<MixerWorker::Unavailable>(&report)) {
        if (u->ids == unavailable_) return;
        unavailable_ = u->ids;
    } else if (const auto* r = std::get_if<MixerWorker::Replaying>(&report)) {
        if (r->objects == replaying_) return;
        replaying_ = r->objects;
    } else {
        if (state_ != State::running) return;
        const bool stalled = std::holds_alternative<MixerWorker::Stalled>(report);
        logSystem(LogLevel::error, "mixer",
                  stalled ? "the sound server stopped answering, stopping"
                          : "taps carried no sound while their apps played, stopping");
        state_ = stalled ? State::stopped : State::silent;
    }
    if (onChange) onChange();
}

}  // namespace ondrel
