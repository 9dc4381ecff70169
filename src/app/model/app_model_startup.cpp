// The model's construction, step by step: the services it owns, the settings mirrored into its
// properties, the output a crash left behind, the rows, the callbacks through which the
// services report back, and the monitors, discovery and signal handling it starts. Sending
// itself starts only through startStop() or the output guard's resume.

#include <algorithm>
#include <cstdlib>

#include "app/model/airplay_rows.h"
#include "app/model/airplay_sinks.h"
#include "app/model/app_model.h"
#include "app/model/cast_rows.h"
#include "app/model/guest_rows.h"
#include "app/model/repeating_timer.h"
#include "app/model/signal_watcher.h"
#include "core/airplay/airplay_tool.h"
#include "core/engine/debug_log_writer.h"
#include "core/engine/device_monitor.h"
#include "core/engine/latency_watcher.h"
#include "core/engine/multi_output_engine.h"
#include "core/engine/system_output.h"
#include "core/system/driver_installer.h"
#include "core/system/login_item.h"
#include "core/system/output_restorer.h"
#include "platform/clock/clock.h"

namespace ondrel {

AppModel::AppModel(Environment environment)
    : seams_(std::move(environment.seams)),
      defaults_(environment.defaults),
      loginItem_(environment.loginItem),
      resourcesDirectory_(std::move(environment.resourcesDirectory)),
      self_(std::make_shared<AppModel*>(this)),
      settings_(environment.defaults, environment.keychain),
      airplayPairingOptions_(std::move(environment.airplay.pairing)) {
    makeServices(environment);
    mirrorSettings();
    applyMasterVolumeAndEQ();
    restoreOutputLeftByCrash();
    readDevices();
    if (environment.fillFirstStartRows) fillFirstStartRows();
    loadRows();
    listenToEngineAndDevices();
    startWatching();
    startMixer(environment.mixer);
    forgetStaleAirPlaySettings();
    startDiscovery();
    if (environment.handleSignals) watchTerminationSignals();
    // The room model places the rows it finds without a place.
    placeNewRows();
}

void AppModel::makeServices(Environment& environment) {
    if (!loginItem_) {
        ownLoginItem_ = std::make_unique<AutostartLoginItem>();
        loginItem_ = ownLoginItem_.get();
    }
    // On this platform the capture driver is recognised by the stored driver name.
    AudioDevices::setCaptureDriverName(settings_.driverName());
    std::vector<std::filesystem::path> driverFolders;
    if (environment.driverDirectory) driverFolders.push_back(*environment.driverDirectory);
    if (resourcesDirectory_) driverFolders.push_back(*resourcesDirectory_);
    DriverInstaller::setSearchFolders(std::move(driverFolders));

    engine_ = std::make_unique<MultiOutputEngine>();
    engine_->keepDeviceVolumesIn(environment.defaults);
    pullGate_ = std::make_shared<EnginePullGate>(
        [engine = engine_.get()](int slot, float* into, uint32_t frames) {
            engine->renderNetworkSlot(slot, into, frames);
        });
    monitor_ = std::make_unique<DeviceMonitor>();
    debugLog_ = environment.driftLogPath
                    ? std::make_unique<DebugLogWriter>(*environment.driftLogPath)
                    : std::make_unique<DebugLogWriter>();
    launched_ = monotonicNow();
    latencyWatcher_ = std::make_unique<LatencyWatcher>();
    restorer_ = std::make_unique<OutputRestorer>(settings_);
    discoveryBonjour_ =
        environment.airplay.browser.bonjour ? environment.airplay.browser.bonjour : &bonjour();
    airplayBrowser_ = std::make_unique<AirPlayBrowser>(std::move(environment.airplay.browser));
    airplayRows_ =
        std::make_unique<AirPlayRows>(*this, environment.keychain, environment.airplay.clock,
                                      std::move(environment.airplay.sender));
    castBrowser_ = std::make_unique<CastBrowser>(environment.cast.browser);
    castRows_ = std::make_unique<CastRows>(*this, std::move(environment.cast.sender),
                                           std::move(environment.cast.syncSender));
    guestRows_ = std::make_unique<GuestRows>(*this, guestPageRoot(), environment.guests.port,
                                             std::move(environment.guests.lanIPv4));
    airplayAvailable.set(AirPlayTool::isAvailable() || AirPlaySinks::serverCanHost());
    canInstallDriver.set(DriverInstaller::isAvailable());
}

void AppModel::mirrorSettings() {
    appearance.set(settings_.appearance());
    showInMenuBar.set(settings_.showInMenuBar());
    openAtLogin.set(settings_.openAtLogin());
    playbackMode.set(settings_.playbackMode());
    syncSlowSpeakers.set(settings_.syncSlowSpeakers());
    driverName.set(settings_.driverName());
    room.set(settings_.room());
    visualiserHidden.set(settings_.visualiserHidden());
    visualiserStyle.set(settings_.visualiserStyle());
    mixer.set(settings_.appMixer());
    // No stored tab: a first-time user starts on the apps, anyone who has sent on the outputs.
    const std::optional<std::string> tab = settings_.mainWindowTab();
    std::optional<MixerTab> storedTab = tab ? mixerTabFromRawValue(*tab) : std::nullopt;
    mainTab.set(storedTab.value_or(settings_.hasSent() ? MixerTab::outputs : MixerTab::apps));
}

void AppModel::applyMasterVolumeAndEQ() {
    masterVolume.set(std::clamp(settings_.masterVolume(), 0.0, 1.0));
    engine_->setMasterVolume(masterVolume());
    masterEQ.set(settings_.masterEQ());
    engine_->setMasterEQ(masterEQ());
}

void AppModel::restoreOutputLeftByCrash() {
    // The devices' own volumes first, as a run that ended while sending left them.
    engine_->putBackDeviceVolumes();
    const std::optional<std::string> pending = settings_.pendingRestoreUID();
    if (!pending) return;
    settings_.setPendingRestoreUID(std::nullopt);
    // A key that names a capture device would leave the computer on the driver; the first real
    // output takes its place.
    std::optional<AudioDevice> target = AudioDevices::find(*pending);
    if (target && AudioDevices::isCaptureDevice(*target)) {
        target.reset();
        for (const AudioDevice& d : AudioDevices::outputs()) {
            if (!AudioDevices::isCaptureDevice(d)) {
                target = d;
                break;
            }
        }
    }
    if (!target) return;
    SystemOutput::setDefaultOutput(target->id);
    SystemOutput::setSystemOutput(target->id);
    restoredOutput.set(RestoredOutput{target->name, true});
}

void AppModel::readDevices() {
    // The list changes are measured against: a server gone before the first change would
    // otherwise read as no change from an empty start.
    lastDeviceIDs_ = AudioDevices::visibleDeviceIDs();
    outputDevices.set(AudioDevices::outputs());
    blackHoleInstalled.set(AudioDevices::blackHole().has_value());
}

void AppModel::fillFirstStartRows() {
    if (defaults_.object("outputCount") || defaults_.object("output0")) return;
    std::vector<AudioDevice> devices;
    for (const AudioDevice& d : outputDevices()) {
        if (!AudioDevices::isCaptureDevice(d)) devices.push_back(d);
    }
    if (devices.empty()) return;
    // The user's own output leads; the next free device (in the system's order) follows.
    if (const std::optional<AudioObjectId> own = SystemOutput::defaultOutput()) {
        auto it = std::find_if(devices.begin(), devices.end(),
                               [&](const AudioDevice& d) { return d.id == *own; });
        if (it != devices.end()) std::rotate(devices.begin(), it, it + 1);
    }
    const int count = std::min<int>(2, static_cast<int>(devices.size()));
    for (int slot = 0; slot < count; ++slot) {
        OutputSettings record;
        record.deviceUID = devices[size_t(slot)].uid;
        record.deviceName = devices[size_t(slot)].name;
        settings_.saveOutput(slot, record);
    }
    settings_.setOutputCount(count);
}

void AppModel::loadRows() {
    const int count = settings_.outputCount();
    std::vector<RowState> loaded;
    for (int slot = 0; slot < count; ++slot) loaded.push_back(loadRow(slot, count));
    setRows(std::move(loaded));
    normaliseOrder();
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) pushRow(slot);
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) seedReportedLatency(slot);
    pushDelays();
}

void AppModel::listenToEngineAndDevices() {
    Weak weak = self_;
    engine_->onSlotStateChanged = [weak](int slot, bool open) {
        auto model = weak.lock();
        if (!model) return;
        (*model)->updateRow(slot, [open](RowState& row) {
            row.connected = open;
            if (open) row.failedToOpen = false;
        });
    };
    engine_->onSlotFailed = [weak](int slot, int32_t) {
        if (auto model = weak.lock()) {
            (*model)->updateRow(slot, [](RowState& row) { row.failedToOpen = true; });
        }
    };
    engine_->onCaptureRestarted = [weak] {
        if (auto model = weak.lock(); model && (*model)->isRunning()) {
            (*model)->restorer_->switchBackToBlackHole();
        }
    };
    engine_->onCaptureRateChanged = [weak](double) {
        if (auto model = weak.lock()) (*model)->onCaptureRateChanged();
    };
    monitor_->onDeviceListChanged = [weak] {
        if (auto model = weak.lock()) (*model)->onDeviceListChanged();
    };
    latencyWatcher_->onChange = [weak](AudioObjectId device) {
        if (auto model = weak.lock()) (*model)->onLatencyChanged(device);
    };
    refreshLatencyWatches();
}

void AppModel::startWatching() {
    monitor_->start();
    startOutputGuard();
}

void AppModel::forgetStaleAirPlaySettings() {
    settings_.pruneAirplayCredentials(settings_.airplayDeviceID());
    settings_.clearAirplayNTPFlags();
}

void AppModel::startDiscovery() {
    Weak weak = self_;
    airplayBrowser_->onChange = [weak](const std::vector<AirPlayReceiver>& receivers) {
        if (auto model = weak.lock()) (*model)->airplayRows_->onReceivers(receivers);
    };
    airplayBrowser_->start();
    castBrowser_->onChange = [weak](const std::vector<CastDevice>& devices) {
        if (auto model = weak.lock()) (*model)->castRows_->onDevices(devices);
    };
    castBrowser_->start();
    discoveryTimer_ = std::make_unique<RepeatingTimer>(
        discoveryCheckSec, weakly([](AppModel& model) {
            model.discoveryRunning.set(model.discoveryBonjour_->running());
        }));
}

void AppModel::watchTerminationSignals() {
    // Signals reach the model on the main queue; with the model gone the process just ends.
    Weak weak = self_;
    signals_ = std::make_unique<SignalWatcher>([weak](int) {
        if (auto model = weak.lock()) {
            (*model)->handleTerminationSignal();
        } else {
            std::exit(0);
        }
    });
}

}  // namespace ondrel
