#include "core/mixer/mixer_worker.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/audio/audio_properties.h"
#include "platform/audio/property_access.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"

namespace ondrel {

namespace {

constexpr const char* kCategory = "mixer";
constexpr double kWatchPeriodSec = 1.0;
constexpr double kMinRetryDelaySec = 0.1;

std::string describe(const AppGainMap& gains) {
    std::vector<std::string> entries;
    for (const auto& [id, gain] : gains) {
        std::string objects;
        for (uint32_t o : gain.objects)
            objects += (objects.empty() ? "" : ", ") + std::to_string(o);
        char value[32];
        std::snprintf(value, sizeof value, "%f", gain.gain);
        entries.push_back(id + "=" + value + " objects [" + objects + "]");
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const std::string& e : entries) out += (out.empty() ? "" : ", ") + e;
    return out;
}

}  // namespace

double MixerWorker::backOffSec(int attempts) {
    static const double table[] = {2, 10, 30, 60};
    return table[std::clamp(attempts, 1, 4) - 1];
}

std::shared_ptr<MixerWorker> MixerWorker::create(
    const std::function<std::unique_ptr<MixBuilder>(std::shared_ptr<Queue>)>& makeBuilder) {
    std::shared_ptr<MixerWorker> worker(new MixerWorker());
    worker->queue_ = dispatcher().makeSerialQueue("com.quennet.ondrel.mixer");
    worker->watchQueue_ = dispatcher().makeSerialQueue("com.quennet.ondrel.mixer.watch");
    worker->builder_ = makeBuilder(worker->queue_);
    std::weak_ptr<MixerWorker> weak = worker;
    worker->builder_->reportSetElsewhere([weak](uint32_t object, float gain) {
        if (auto self = weak.lock()) self->report(SetElsewhere{object, gain});
    });
    return worker;
}

MixerWorker::~MixerWorker() {
    for (ListenerId id : listeners_) audioSystem().removePropertyListener(id);
}

void MixerWorker::report(const Report& r) const {
    if (onReport) onReport(r);
}

void MixerWorker::start() {
    std::weak_ptr<MixerWorker> weak = weak_from_this();
    for (uint32_t selector : {kPropDefaultOutput, kPropSystemOutput}) {
        ListenerId id = kNoListener;
        if (audioSystem().addPropertyListener(
                kAudioObjectSystem, {selector},
                [weak](AudioObjectId, const PropertyAddress&) {
                    if (auto self = weak.lock()) self->schedule();
                },
                id) == kAudioNoError) {
            listeners_.push_back(id);
        }
    }
    {
        std::lock_guard guard(lock_);
        watching_ = true;
    }
    watchQueue_->asyncAfter(kWatchPeriodSec, [weak] {
        if (auto self = weak.lock()) self->watch();
    });
    if (!builder_->provenByBuilding()) {
        queue_->asyncAfter(kWatchPeriodSec, [weak] {
            if (auto self = weak.lock()) self->healthTick();
        });
    }
}

void MixerWorker::want(const AppGainMap& gains) {
    bool needed = false;
    {
        std::lock_guard guard(lock_);
        if (abandoned_) return;
        const AppGainMap old = std::exchange(wanted_, gains);
        for (const auto& [id, gain] : gains) {
            auto live = contexts_.find(id);
            if (live != contexts_.end() && live->second.gain != gain.gain) {
                builder_->setGain(live->second, gain.gain);
            }
        }
        auto objectsOf = [](const AppGainMap& map) {
            std::map<std::string, std::vector<uint32_t>> out;
            for (const auto& [id, gain] : map) out[id] = gain.objects;
            return out;
        };
        needed = objectsOf(old) != objectsOf(gains);
        for (const auto& [id, gain] : gains) {
            if (needed) break;
            if (contexts_.count(id)) continue;
            auto failure = failures_.find(id);
            needed = failure == failures_.end() || failure->second.objects != gain.objects;
        }
    }
    if (!needed) return;
    logSystemf(LogLevel::notice, kCategory, "want %{public}s", {describe(gains)});
    schedule();
}

void MixerWorker::setRule(GainRule rule) {
    std::lock_guard guard(lock_);
    rule_ = std::move(rule);
}

void MixerWorker::admit(uint32_t object, const std::string& id) {
    if (!builder_->admits()) return;
    std::weak_ptr<MixerWorker> weak = weak_from_this();
    queue_->async([weak, object, id] {
        if (auto self = weak.lock()) self->admitNow(object, id);
    });
}

float MixerWorker::gainFor(const std::string& id) const {
    if (auto live = contexts_.find(id); live != contexts_.end()) return live->second.gain;
    if (auto wanted = wanted_.find(id); wanted != wanted_.end()) return wanted->second.gain;
    return rule_ ? rule_(id) : 1.0f;
}

void MixerWorker::admitNow(uint32_t object, const std::string& id) {
    float gain = 1;
    {
        std::lock_guard guard(lock_);
        if (abandoned_) return;
        gain = gainFor(id);
    }
    bool mixed = false;
    for (const auto& [mixId, mix] : mixes_) {
        if (std::find(mix.objects.begin(), mix.objects.end(), object) != mix.objects.end()) {
            mixed = true;
        }
    }
    if (gain >= 1.0f) {
        if (!mixed && admitted_.erase(object)) builder_->release(object);
        return;
    }
    builder_->admit(object, gain);
    if (!mixed) {
        admitted_[object] = id;
        schedule();
    }
}

void MixerWorker::settleAdmitted() {
    for (auto it = admitted_.begin(); it != admitted_.end();) {
        const uint32_t object = it->first;
        bool mixed = false;
        for (const auto& [id, mix] : mixes_) {
            if (std::find(mix.objects.begin(), mix.objects.end(), object) != mix.objects.end()) {
                mixed = true;
            }
        }
        float gain = 1;
        {
            std::lock_guard guard(lock_);
            if (!abandoned_) gain = gainFor(it->second);
        }
        const bool gone =
            !readProperty<uint32_t>(audioSystem(), object, {kPropProcessServerIndex}).has_value();
        if (mixed) {
            it = admitted_.erase(it);
        } else if (gone || gain >= 1.0f) {
            builder_->release(object);
            it = admitted_.erase(it);
        } else {
            ++it;
        }
    }
}

void MixerWorker::schedule() {
    {
        std::lock_guard guard(lock_);
        if (abandoned_ || drainScheduled_) return;
        drainScheduled_ = true;
    }
    std::weak_ptr<MixerWorker> weak = weak_from_this();
    queue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        const double since = clock().now() - self->lastPass_;
        if (since < kPassSpacingSec) {
            self->queue_->asyncAfter(kPassSpacingSec - since, [weak] {
                if (auto again = weak.lock()) again->pass();
            });
        } else {
            self->pass();
        }
    });
}

std::optional<std::string> MixerWorker::outputUID(uint32_t selector) const {
    AudioSystem& sys = audioSystem();
    PropertyValue device;
    if (sys.getProperty(kAudioObjectSystem, {selector}, device) != kAudioNoError) return {};
    const auto* id = std::get_if<uint32_t>(&device);
    if (!id || *id == kAudioObjectUnknown) return {};
    PropertyValue uid;
    if (sys.getProperty(*id, {kPropDeviceUID}, uid) != kAudioNoError) return {};
    const auto* text = std::get_if<std::string>(&uid);
    if (!text || text->empty()) return {};
    return *text;
}

void MixerWorker::pass() {
    AppGainMap wanted;
    std::map<std::string, Failure> failures;
    bool abandoned = false;
    {
        std::lock_guard guard(lock_);
        drainScheduled_ = false;
        abandoned = abandoned_;
        if (!abandoned) {
            busySince_ = clock().now();
            wanted = wanted_;
            failures = failures_;
        }
    }
    if (abandoned) {
        tearDownAll();
        return;
    }
    ++passes_;
    const std::optional<std::string> output = outputUID(kPropDefaultOutput);
    const std::optional<std::string> alertsOutput =
        wanted.count("alerts") ? outputUID(kPropSystemOutput) : output;
    logSystemf(LogLevel::notice, kCategory,
               "pass: %ld wanted, output %{public}s, alerts %{public}s",
               {static_cast<long long>(wanted.size()), output.value_or("none"),
                alertsOutput.value_or("none")});

    std::vector<std::string> unwanted;
    for (const auto& [id, mix] : mixes_) {
        if (!wanted.count(id)) unwanted.push_back(id);
    }
    for (const std::string& id : unwanted) tearDown(id);

    std::optional<double> earliestRetry;
    auto noteRetry = [&](double at) {
        if (!earliestRetry || at < *earliestRetry) earliestRetry = at;
    };
    for (const auto& [id, gain] : wanted) {
        const std::optional<std::string>& out = id == "alerts" ? alertsOutput : output;
        if (!out || gain.objects.empty()) continue;
        auto existing = mixes_.find(id);
        if (existing != mixes_.end() && existing->second.objects == gain.objects &&
            existing->second.outputUID == *out) {
            continue;
        }
        auto failed = failures.find(id);
        const double now = clock().now();
        if (failed != failures.end() && failed->second.objects == gain.objects &&
            failed->second.outputUID == *out && failed->second.retryAt > now) {
            noteRetry(failed->second.retryAt);
            continue;
        }
        const bool replacing = existing != mixes_.end();
        std::optional<Mix> built = builder_->build(id, gain, *out, replacing ? 0.0f : gain.gain);
        if (!built) {
            Failure failure;
            failure.objects = gain.objects;
            failure.outputUID = *out;
            failure.attempts = (failed != failures.end() ? failed->second.attempts : 0) + 1;
            failure.retryAt = clock().now() + backOffSec(failure.attempts);
            noteRetry(failure.retryAt);
            {
                std::lock_guard guard(lock_);
                failures_[id] = failure;
            }
            if (replacing) tearDown(id);
            continue;
        }
        logSystemf(LogLevel::notice, kCategory, "built %{public}s at %f%{public}s",
                   {id, static_cast<double>(gain.gain), replacing ? " (replacing)" : ""});
        silentChecks_.erase(id);
        {
            std::lock_guard guard(lock_);
            failures_.erase(id);
            auto now = wanted_.find(id);
            const float target = now != wanted_.end() ? now->second.gain : gain.gain;
            if (target != built->gain) builder_->setGain(*built, target);
            contexts_[id] = *built;
        }
        if (replacing) {
            Mix old = std::move(existing->second);
            existing->second = *built;
            builder_->crossfade(old, existing->second);
        } else {
            mixes_.emplace(id, *built);
        }
    }

    {
        std::lock_guard guard(lock_);
        std::set<std::string> unavailable;
        for (const auto& [id, failure] : failures_) {
            if (wanted_.count(id)) unavailable.insert(id);
        }
        if (unavailable != reportedUnavailable_) {
            reportedUnavailable_ = unavailable;
            report(Unavailable{unavailable});
        }
    }
    if (earliestRetry) {
        const double delay = std::max(*earliestRetry - clock().now(), kMinRetryDelaySec);
        std::weak_ptr<MixerWorker> weak = weak_from_this();
        queue_->asyncAfter(delay, [weak] {
            if (auto self = weak.lock()) self->schedule();
        });
    }
    settleAdmitted();
    reportReplaying();
    lastPass_ = clock().now();
    bool abandonedDuring = false;
    {
        std::lock_guard guard(lock_);
        busySince_.reset();
        abandonedDuring = abandoned_;
    }
    if (abandonedDuring) tearDownAll();
}

void MixerWorker::tearDown(const std::string& id) {
    auto it = mixes_.find(id);
    if (it == mixes_.end()) return;
    Mix mix = std::move(it->second);
    mixes_.erase(it);
    {
        std::lock_guard guard(lock_);
        contexts_.erase(id);
    }
    silentChecks_.erase(id);
    builder_->destroy(mix);
    scheduleGiveBacks();
}

void MixerWorker::scheduleGiveBacks() {
    if (giveBacksScheduled_ || builder_->pendingGiveBacks() == 0) return;
    giveBacksScheduled_ = true;
    logSystemf(LogLevel::notice, kCategory, "%ld streams to give back: trying again in %g s",
               {static_cast<long long>(builder_->pendingGiveBacks()), kGiveBackRetrySec});
    queue_->asyncAfter(kGiveBackRetrySec, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->giveBacksScheduled_ = false;
        if (self->builder_->retryGiveBacks() > 0) self->scheduleGiveBacks();
    });
}

void MixerWorker::tearDownAll() {
    std::vector<std::string> ids;
    for (const auto& [id, mix] : mixes_) ids.push_back(id);
    for (const std::string& id : ids) tearDown(id);
    for (const auto& [object, id] : admitted_) builder_->release(object);
    admitted_.clear();
    scheduleGiveBacks();
    reportReplaying();
}

void MixerWorker::reportReplaying() {
    std::vector<uint32_t> objects;
    if (builder_->replays()) {
        for (const auto& [id, mix] : mixes_) {
            objects.insert(objects.end(), mix.objects.begin(), mix.objects.end());
        }
        std::sort(objects.begin(), objects.end());
        objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
    }
    if (objects == reportedReplaying_) return;
    reportedReplaying_ = objects;
    report(Replaying{objects});
}

void MixerWorker::watch() {
    bool stalled = false;
    {
        std::lock_guard guard(lock_);
        if (!watching_) return;
        if (!abandoned_ && busySince_ && clock().now() - *busySince_ > kStallLimitSec) {
            abandoned_ = true;
            stalled = true;
        }
    }
    std::weak_ptr<MixerWorker> weak = weak_from_this();
    if (stalled) {
        report(Stalled{});
        queue_->async([weak] {
            if (auto self = weak.lock()) self->tearDownAll();
        });
    }
    watchQueue_->asyncAfter(kWatchPeriodSec, [weak] {
        if (auto self = weak.lock()) self->watch();
    });
}

void MixerWorker::healthTick() {
    {
        std::lock_guard guard(lock_);
        if (!watching_) return;
    }
    checkHealth();
    std::weak_ptr<MixerWorker> weak = weak_from_this();
    queue_->asyncAfter(kWatchPeriodSec, [weak] {
        if (auto self = weak.lock()) self->healthTick();
    });
}

bool MixerWorker::playing(const Mix& mix) const {
    for (uint32_t object : mix.objects) {
        const auto running =
            readProperty<uint32_t>(audioSystem(), object, {kPropProcessIsRunningOutput});
        if (running && *running != 0) return true;
    }
    return false;
}

void MixerWorker::checkHealth() {
    if (proven_ || mixes_.empty()) return;
    {
        std::lock_guard guard(lock_);
        if (abandoned_) return;
    }
    for (const auto& [id, mix] : mixes_) {
        const std::optional<MixCounters> counters = builder_->counters(mix);
        if (!counters) continue;
        if (counters->heard != 0) {
            logSystemf(LogLevel::notice, kCategory, "%{public}s carried sound: capture works",
                       {id});
            proven_ = true;
            silentChecks_.clear();
            return;
        }
        const SilentCheck previous = silentChecks_.count(id) ? silentChecks_[id] : SilentCheck{};
        const bool plays = playing(mix);
        const int strikes = plays && previous.blocks < counters->blocks ? previous.strikes + 1 : 0;
        silentChecks_[id] = {counters->blocks, strikes};
        logSystemf(
            LogLevel::notice, kCategory,
            "health %{public}s: blocks %u heard 0 playing %d strikes %ld",
            {id, static_cast<long long>(counters->blocks), plays, static_cast<long long>(strikes)});
        if (strikes >= kStrikeLimit) {
            {
                std::lock_guard guard(lock_);
                abandoned_ = true;
            }
            tearDownAll();
            report(Silent{});
            return;
        }
    }
}

bool MixerWorker::retry() {
    {
        std::lock_guard guard(lock_);
        if (busySince_) return false;
        abandoned_ = false;
        failures_.clear();
    }
    std::weak_ptr<MixerWorker> weak = weak_from_this();
    queue_->async([weak] {
        if (auto self = weak.lock()) {
            self->proven_ = false;
            self->silentChecks_.clear();
        }
    });
    schedule();
    return true;
}

void MixerWorker::shutdown(std::function<void()> done) {
    {
        std::lock_guard guard(lock_);
        abandoned_ = true;
        wanted_.clear();
        watching_ = false;
    }
    // Holds the worker until its mixes are gone, so that streams are put back even when the
    // owner lets go of the worker at once.
    queue_->async([self = shared_from_this(), done = std::move(done)] {
        self->tearDownAll();
        self->builder_->finish();
        if (done) done();
    });
}

}  // namespace ondrel
