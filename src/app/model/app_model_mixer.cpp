// The model's side of the per-app mixer: the engine started once, the catalogue polled every
// second off the main thread and read again whenever the layer's stream list changes (a stream
// that starts or moves is handed to the engine at once, with the rule the gains come from), a
// volume the user sets elsewhere taken as the app's level, the capture permission kept fresh, the
// settings turned into one gain per application and handed to the engine, the engine's replayed
// processes kept out of the main capture, the settings saved shortly after each change, and the
// operations and texts the views use to list applications and change levels, mutes and groups.
//
// Main thread, except the poll handler, which runs on the catalogue queue and is the only user
// of the catalogue.

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/model/app_model.h"
#include "core/engine/audio_devices.h"
#include "core/engine/multi_output_engine.h"
#include "core/engine/system_output.h"
#include "core/mixer/app_identity.h"
#include "core/mixer/lowered_streams.h"
#include "core/mixer/mixer_texts.h"
#include "core/mixer/stream_arrivals.h"
#include "core/mixer/stream_volume_mix_builder.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/audio_system.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "platform/process/other_processes.h"

namespace ondrel {

namespace {

constexpr const char* kOwnDesktopId = "ondrel";

}  // namespace

// The repeating poll on the catalogue queue: fires at once, then every second until cancelled.
struct AppModel::MixerPoll {
    std::atomic<bool> cancelled{false};
    std::function<void()> handler;
    std::weak_ptr<Queue> queue;

    static void fire(const std::shared_ptr<MixerPoll>& poll) {
        if (poll->cancelled) return;
        poll->handler();
        if (auto queue = poll->queue.lock()) {
            queue->asyncAfter(mixerPollSec, [poll] { fire(poll); });
        }
    }
};

void AppModel::startMixer(MixerEnvironment& environment) {
    appIdentity_ = environment.identity ? environment.identity : std::make_shared<AppIdentity>();
    mixerShutdownWaitSec_ = environment.shutdownWaitSec;
    std::shared_ptr<AppIdentity> identity = appIdentity_;
    catalog_ = std::make_shared<AppCatalog>(
        currentProcessId(), std::string(kOwnDesktopId),
        [identity](const StreamNames& stream) { return identity->installedId(stream); });
    mixerQueue_ = dispatcher().makeSerialQueue("com.quennet.ondrel.mixer.catalog");
    if (!seams_.shutDownMixer) {
        seams_.shutDownMixer = weakly([](AppModel& model) { model.shutDownMixer(); });
    }

    refreshMixerPermission();
    // Without the layer's support nothing runs: every application is heard unchanged.
    if (!audioSystem().mixesApps()) return;

    AppMixerEngine::BuilderFactory builder = std::move(environment.builder);
    if (!builder) {
        loweredStreams_ = std::make_shared<LoweredStreams>(defaults_);
        builder = [record = loweredStreams_](
                      std::shared_ptr<Queue> queue) -> std::unique_ptr<MixBuilder> {
            auto made = std::make_unique<StreamVolumeMixBuilder>(queue, record);
            // What a run that ended without putting its streams back left lowered goes back
            // first, before the worker's first pass.
            queue->async([volumes = made->volumes()] { volumes->repair(); });
            return made;
        };
    }
    mixerEngine_ = std::make_unique<AppMixerEngine>(builder);
    mixerEngine_->onChange = weakly([](AppModel& model) {
        const AppMixerEngine& engine = *model.mixerEngine_;
        model.mixerStopped.set(engine.state() == AppMixerEngine::State::stopped);
        model.mixerSilent.set(engine.state() == AppMixerEngine::State::silent);
        model.mixerUnavailable.set(engine.unavailable());
        model.engine_->excludeFromCapture(engine.replaying());
    });
    mixerEngine_->onSetElsewhere = [weak = Weak(self_)](uint32_t object, float gain) {
        if (auto model = weak.lock()) (*model)->tookStreamGain(object, gain);
    };
    gainSink_ = mixerEngine_.get();
    lastGains_.reset();
    pushGains();

    mixerPoll_ = std::make_shared<MixerPoll>();
    mixerPoll_->handler = pollHandler(catalog_, mixerEngine_->admitter(), self_);
    mixerPoll_->queue = mixerQueue_;
    mixerQueue_->async([poll = mixerPoll_] { MixerPoll::fire(poll); });
    // A stream that starts or moves is looked at now, not at the next poll: it is to be heard
    // at its application's gain from its first moments. The layer tells the catalogue queue
    // itself, so that a busy main thread never holds a new stream up.
    audioSystem().addPropertyListener(
        kAudioObjectSystem, {kPropProcessList},
        [poll = std::weak_ptr<MixerPoll>(mixerPoll_)](AudioObjectId, const PropertyAddress&) {
            auto alive = poll.lock();
            if (alive && !alive->cancelled) alive->handler();
        },
        mixerListener_, mixerQueue_);
}

std::function<void()> AppModel::pollHandler(std::shared_ptr<AppCatalog> catalog,
                                            std::function<void(uint32_t, const std::string&)> admit,
                                            Weak model) {
    return [catalog = std::move(catalog), admit = std::move(admit), model = std::move(model),
            arrivals = std::make_shared<StreamArrivals>()] {
        std::optional<std::vector<AppSource>> sources;
        const bool changed = catalog->refresh();
        for (const auto& [object, id] : arrivals->take(catalog->sources())) admit(object, id);
        if (changed) sources = catalog->sources();
        const std::optional<int> volume = macVolume();
        mainQueue().async([model, sources = std::move(sources), volume] {
            if (auto alive = model.lock()) (*alive)->took(sources, volume);
        });
    };
}

std::optional<int> AppModel::macVolume() {
    const std::optional<AudioObjectId> output = SystemOutput::defaultOutput();
    if (!output) return std::nullopt;
    const std::optional<float> volume = AudioDevices::volumeLinear(*output);
    if (!volume || !std::isfinite(*volume)) return std::nullopt;
    return static_cast<int>(std::round(static_cast<double>(*volume) * 100));
}

void AppModel::took(std::optional<std::vector<AppSource>> sources, std::optional<int> volume) {
    if (sources) {
        appSources.set(std::move(*sources));
        rememberPlayingApps();
        if (soloedApp() && !isPlaying(*soloedApp())) soloedApp.set(std::nullopt);
        pushGains();
    }
    macVolumePercent.set(volume);
    if (monotonicNow() - mixerPermissionReadAt_ > mixerPermissionRereadSec) {
        refreshMixerPermission();
    }
}

void AppModel::rememberPlayingApps() {
    MixerSettings copy = mixer();
    bool changed = false;
    for (const AppSource& source : appSources()) {
        if (!source.playing()) continue;
        if (copy.remember(source.id(), appName(source.id()))) changed = true;
    }
    if (changed) saveMixer(copy);
}

void AppModel::refreshMixerPermission() {
    mixerPermissionReadAt_ = monotonicNow();
    const AudioCapturePermission::Status status = AudioCapturePermission::status();
    if (status == mixerPermission()) return;
    logSystemf(LogLevel::notice, "mixer", "capture permission %{public}s",
               {AudioCapturePermission::text(status)});
    mixerPermission.set(status);
    pushGains();
}

void AppModel::requestMixerPermission() {
    AudioCapturePermission::request([weak = Weak(self_)](bool) {
        // The stored status decides, not the answer.
        if (auto model = weak.lock()) (*model)->refreshMixerPermission();
    });
}

void AppModel::pushGains() {
    const bool granted = mixerPermission() == AudioCapturePermission::Status::granted;
    if (mixerEngine_ && (!ruleFrom_ || ruleFrom_->settings != mixer() ||
                         ruleFrom_->solo != soloedApp() || ruleFrom_->granted != granted)) {
        ruleFrom_ = RuleInputs{mixer(), soloedApp(), granted};
        GainRule rule;
        if (granted) {
            rule = [settings = mixer(), solo = soloedApp()](const std::string& id) {
                if (solo && id != *solo) return 0.0f;
                return static_cast<float>(settings.played(id));
            };
        }
        gainSink_->applyRule(std::move(rule));
    }
    AppGainMap gains;
    if (mixerEngine_ && granted) {
        for (const AppSource& source : appSources()) {
            double gain = 0;
            if (!soloedApp() || source.id() == *soloedApp()) {
                gain = mixer().played(source.id());
                if (gain == 1.0) continue;
            }
            gains.emplace(source.id(), AppGain{source.processObjects(), static_cast<float>(gain)});
        }
    }
    if (lastGains_ && *lastGains_ == gains) return;
    lastGains_ = gains;
    gainSink_->apply(gains);
}

bool AppModel::restartMixer() {
    if (!mixerEngine_ || !mixerEngine_->restart()) return false;
    lastGains_.reset();
    pushGains();
    return true;
}

void AppModel::tookStreamGain(uint32_t object, float gain) {
    // A volume the user gave one of an app's streams elsewhere becomes the app's level, unless
    // the app is silenced by a mute or a solo here, which a level cannot say.
    for (const AppSource& source : appSources()) {
        const std::vector<uint32_t> objects = source.processObjects();
        if (std::find(objects.begin(), objects.end(), object) == objects.end()) continue;
        const std::string& id = source.id();
        if (soloedApp() && *soloedApp() != id) return;
        const double played = mixer().played(id), level = mixer().level(id);
        if (played <= 0 || level <= 0) return;
        const double groups = played / level;
        const double next = MixerSettings::clampLevel(gain / groups);
        logSystemf(LogLevel::notice, "mixer", "%{public}s set to %f elsewhere: level %f",
                   {id, static_cast<double>(gain), next});
        setAppLevel(id, next);
        return;
    }
}

void AppModel::removeMixerListener() {
    if (mixerListener_ == kNoListener) return;
    audioSystem().removePropertyListener(mixerListener_);
    mixerListener_ = kNoListener;
}

void AppModel::shutDownMixer() {
    if (mixerShutDown_) return;
    mixerShutDown_ = true;
    removeMixerListener();
    if (mixerPoll_) mixerPoll_->cancelled = true;
    if (mixerSave_ != 0) flushMixer();
    if (mixerEngine_) mixerEngine_->shutdown(mixerShutdownWaitSec_);
}

void AppModel::saveMixer(const MixerSettings& next) {
    mixer.set(next);
    pushGains();
    const uint64_t number = ++mixerSaves_;
    mixerSave_ = number;
    mainQueue().asyncAfter(mixerSaveDelaySec, weakly([number](AppModel& model) {
                               if (model.mixerSave_ == number) model.flushMixer();
                           }));
}

void AppModel::flushMixer() {
    mixerSave_ = 0;
    settings_.setAppMixer(mixer());
}

void AppModel::saveIfChanged(const MixerSettings& edited) {
    if (edited != mixer()) saveMixer(edited);
}

void AppModel::setSoloedApp(std::optional<std::string> id) {
    soloedApp.set(std::move(id));
    pushGains();
}

// ---- lists and texts ----------------------------------------------------------------------

std::vector<AppSource> AppModel::playingApps() const {
    std::vector<const AppSource*> kept;
    std::vector<std::string> ids;
    for (const AppSource& source : appSources()) {
        if (!source.playing()) continue;
        kept.push_back(&source);
        if (std::find(ids.begin(), ids.end(), source.id()) == ids.end()) ids.push_back(source.id());
    }
    std::vector<AppSource> out;
    for (const std::string& id : pinningAirPlay(byName(ids))) {
        for (const AppSource* source : kept) {
            if (source->id() == id) {
                out.push_back(*source);
                break;
            }
        }
    }
    return out;
}

std::vector<std::string> AppModel::rememberedApps() const {
    std::vector<std::string> silent;
    for (const auto& [id, level] : mixer().apps) {
        if (id != MixerSource::airplay && !isPlaying(id)) silent.push_back(id);
    }
    std::vector<std::string> out = byName(silent);
    // This computer as an AirPlay receiver is always offered while a receiver program is
    // installed (or was once heard), playing or not.
    const bool offered =
        appIdentity_->hasAirPlayReceiver() || mixer().apps.count(MixerSource::airplay) > 0;
    if (offered && !isPlaying(MixerSource::airplay)) out.insert(out.begin(), MixerSource::airplay);
    return out;
}

std::vector<std::string> AppModel::byName(const std::vector<std::string>& ids) const {
    return MixerTexts::byName(ids, [this](const std::string& id) { return appName(id); });
}

std::vector<std::string> AppModel::pinningAirPlay(std::vector<std::string> ids) {
    return MixerTexts::pinningAirPlay(std::move(ids));
}

std::string AppModel::appName(const std::string& id) const {
    if (std::optional<std::string> pseudo = MixerTexts::sourceName(id)) return *pseudo;
    // A program with no desktop entry is called what its streams call it while it plays.
    if (!appIdentity_->isApp(id)) {
        if (std::optional<AppSource> source = appSource(id)) {
            if (std::string heard = source->streamName(); !heard.empty()) return heard;
        }
    }
    auto kept = mixer().apps.find(id);
    return appIdentity_->name(id, kept != mixer().apps.end() ? kept->second.name : std::nullopt);
}

std::optional<std::string> AppModel::installedAppName(const std::string& id) const {
    if (id.empty() || !appIdentity_->isInstalled(id)) return std::nullopt;
    return appName(id);
}

std::optional<std::string> AppModel::appIcon(const std::string& id) const {
    if (std::optional<std::string> installed = appIdentity_->icon(id)) return installed;
    if (std::optional<AppSource> source = appSource(id)) {
        // Only a theme icon's name: a stream does not get to pick a file.
        std::string icon = source->streamIcon();
        if (!icon.empty() && icon.find('/') == std::string::npos) return icon;
    }
    return std::nullopt;
}

std::vector<std::string> AppModel::installedApps() const {
    return byName(appIdentity_->loadInstalled());
}

bool AppModel::isPlaying(const std::string& id) const {
    for (const AppSource& source : appSources()) {
        if (source.id() == id && source.playing()) return true;
    }
    return false;
}

std::optional<AppSource> AppModel::appSource(const std::string& id) const {
    for (const AppSource& source : appSources()) {
        if (source.id() == id) return source;
    }
    return std::nullopt;
}

std::string AppModel::percent(double level) {
    return MixerTexts::percent(level);
}

std::string AppModel::levelArithmetic(const std::string& id) const {
    if (!rightToLeft_) rightToLeft_ = seams_.readsRightToLeft && seams_.readsRightToLeft();
    return MixerTexts::levelArithmetic(mixer(), id, *rightToLeft_);
}

std::string AppModel::levelDescription(const std::string& id) const {
    return MixerTexts::levelDescription(mixer(), id);
}

// ---- operations ---------------------------------------------------------------------------

void AppModel::setAppLevel(const std::string& id, double level) {
    MixerSettings copy = mixer();
    copy.setLevel(id, level, appName(id));
    saveIfChanged(copy);
}

void AppModel::toggleAppMute(const std::string& id) {
    MixerSettings copy = mixer();
    copy.toggleMute(id, appName(id));
    saveIfChanged(copy);
}

void AppModel::rememberApp(const std::string& id) {
    MixerSettings copy = mixer();
    copy.remember(id, appName(id));
    saveIfChanged(copy);
}

void AppModel::forgetApp(const std::string& id) {
    if (soloedApp() == id) {
        soloedApp.set(std::nullopt);
        pushGains();
    }
    MixerSettings copy = mixer();
    copy.forget(id);
    saveIfChanged(copy);
}

void AppModel::setGroupLevel(const std::string& id, double level) {
    MixerSettings copy = mixer();
    copy.setGroupLevel(id, level);
    saveIfChanged(copy);
}

void AppModel::toggleGroupMute(const std::string& id) {
    MixerSettings copy = mixer();
    copy.toggleGroupMute(id);
    saveIfChanged(copy);
}

std::string AppModel::createGroup(const std::string& name, double level,
                                  const std::set<std::string>& members) {
    MixerSettings copy = mixer();
    std::string id = copy.createGroup(name, level, members);
    saveIfChanged(copy);
    return id;
}

void AppModel::renameGroup(const std::string& id, const std::string& name) {
    MixerSettings copy = mixer();
    copy.renameGroup(id, name);
    saveIfChanged(copy);
}

void AppModel::removeGroup(const std::string& id) {
    MixerSettings copy = mixer();
    copy.removeGroup(id);
    saveIfChanged(copy);
}

void AppModel::setGroupMembers(const std::string& id, const std::set<std::string>& members) {
    MixerSettings copy = mixer();
    copy.setMembers(id, members);
    saveIfChanged(copy);
}

void AppModel::resetGroup(const std::string& id) {
    MixerSettings copy = mixer();
    copy.resetGroup(id);
    saveIfChanged(copy);
}

void AppModel::showTab(MixerTab tab) {
    if (mainTab() != tab) setMainTab(tab);
}

}  // namespace ondrel
