#include "app/model/app_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "app/model/airplay_rows.h"
#include "app/model/cast_rows.h"
#include "app/model/fallback_artwork.h"
#include "app/model/guest_rows.h"
#include "app/model/repeating_timer.h"
#include "app/model/signal_watcher.h"
#include "core/engine/debug_log_writer.h"
#include "core/engine/device_monitor.h"
#include "core/engine/latency_watcher.h"
#include "core/engine/multi_output_engine.h"
#include "core/engine/system_output.h"
#include "core/mixer/lowered_streams.h"
#include "core/system/driver_installer.h"
#include "core/system/login_item.h"
#include "core/system/output_restorer.h"
#include "platform/clock/clock.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"

#ifndef ONDREL_SOURCE_DIR
#define ONDREL_SOURCE_DIR "."
#endif

namespace ondrel {

namespace fs = std::filesystem;

namespace {

std::mutex iconMutex;
std::function<std::optional<std::vector<uint8_t>>()> iconRenderer;

}  // namespace

std::function<void()> AppModel::weakly(std::function<void(AppModel&)> body) const {
    Weak weak = self_;
    return [weak, body = std::move(body)] {
        if (auto model = weak.lock()) body(**model);
    };
}

NetworkRender AppModel::gatedRender(int slot) const {
    return EnginePullGate::renderOf(pullGate_, slot);
}

AppModel::~AppModel() {
    // Senders pull from the engine on their own threads: they end before it does.
    airplayRows_->shutDown();
    castRows_->shutDown();
    guestRows_->shutDown();
    if (pullGate_) pullGate_->close();
    if (pairing()) pairing.mutableValue()->cancel();
    pairing.mutableValue().reset();
    airplayBrowser_.reset();
    castBrowser_.reset();
    signals_.reset();
    telemetryTimer_.reset();
    outputGuardTimer_.reset();
    removeMixerListener();
    // The mixer's queues run on after the model (a repair not yet begun, the streams put back),
    // but the defaults store may go with it: what they would still record stays for the next start.
    if (loweredStreams_) loweredStreams_->close();
    self_.reset();
    if (monitor_) monitor_->stop();
    if (latencyWatcher_) latencyWatcher_->stop();
}

// ---- settings mirrors ---------------------------------------------------------------------

void AppModel::setAppearance(Appearance value) {
    appearance.set(value);
    settings_.setAppearance(appearance());
}

void AppModel::setShowInMenuBar(bool value) {
    showInMenuBar.set(value);
    settings_.setShowInMenuBar(showInMenuBar());
}

void AppModel::setVisualiserHidden(bool value) {
    visualiserHidden.set(value);
    settings_.setVisualiserHidden(visualiserHidden());
}

void AppModel::setVisualiserStyle(VisualiserStyle value) {
    visualiserStyle.set(value);
    settings_.setVisualiserStyle(visualiserStyle());
}

void AppModel::setMainTab(MixerTab value) {
    mainTab.set(value);
    settings_.setMainWindowTab(std::string(rawValue(mainTab())));
}

void AppModel::setDriverName(const std::string& value) {
    // Stored first: observers of the name ask whether the stored one is the one in use.
    settings_.setDriverName(value);
    driverName.set(value);
}

bool AppModel::driverNameAwaitsRestart() const {
    return settings_.driverName() != AudioDevices::captureDriverName();
}

void AppModel::setPlaybackMode(PlaybackMode value) {
    if (!playbackMode.set(value)) return;
    settings_.setPlaybackMode(value);
    lastFast.set({});
    pushDelays();
}

void AppModel::setSyncSlowSpeakers(bool value) {
    if (!syncSlowSpeakers.set(value)) return;
    settings_.setSyncSlowSpeakers(value);
    pushDelays();
}

void AppModel::setRoom(const RoomState& value) {
    RoomState before = room();
    room.set(value);
    RoomState after = value;
    before.flying.reset();
    after.flying.reset();
    if (before != after) settings_.setRoom(value);
}

void AppModel::setOpenAtLogin(bool value) {
    const bool previous = openAtLogin();
    if (!openAtLogin.set(value)) return;
    try {
        if (value) {
            loginItem_->registerItem();
        } else {
            loginItem_->unregisterItem();
        }
        settings_.setOpenAtLogin(value);
        loginItemError.set(std::nullopt);  // an earlier refusal no longer holds
    } catch (const std::exception& error) {
        loginItemError.set(std::string(error.what()));
        openAtLogin.set(previous);
    }
}

void AppModel::setMasterVolume(double value) {
    if (!std::isfinite(value)) return;
    masterVolume.set(std::clamp(value, 0.0, 1.0));
}

void AppModel::setMasterEQ(const EQSettings& value) {
    masterEQ.set(value);
}
void AppModel::setMixer(const MixerSettings& value) {
    mixer.set(value);
}

void AppModel::toggleVisualiser() {
    visualiserHidden.set(!visualiserHidden());
    settings_.setVisualiserHidden(visualiserHidden());
}

void AppModel::setEqTarget(std::optional<EQTarget> target) {
    eqTarget.set(target);
}
void AppModel::setMainWindowRequest(std::optional<MainWindowRequest> r) {
    mainWindowRequest.set(r);
}
void AppModel::setLastRemoved(std::optional<RemovedOutput> removed) {
    lastRemoved.set(std::move(removed));
}
void AppModel::setHeldBandDismissed(bool dismissed) {
    heldBandDismissed.set(dismissed);
}
void AppModel::setCalibrator(std::shared_ptr<Calibration> c) {
    calibrator.set(std::move(c));
}
void AppModel::setRestoredOutput(std::optional<RestoredOutput> r) {
    restoredOutput.set(std::move(r));
}

// ---- counts and folders -------------------------------------------------------------------

int AppModel::guestCount() const {
    return static_cast<int>(
        std::count_if(rows().begin(), rows().end(), [](const RowState& r) { return r.isGuest(); }));
}

int AppModel::regularRowCount() const {
    return static_cast<int>(rows().size()) - guestCount();
}

fs::path AppModel::guestPageRoot() const {
    std::error_code error;
    if (resourcesDirectory_ && fs::is_directory(*resourcesDirectory_ / "guest", error)) {
        return *resourcesDirectory_ / "guest";
    }
    return fs::path(ONDREL_SOURCE_DIR) / "resources" / "guest";
}

void AppModel::setIconRenderer(std::function<std::optional<std::vector<uint8_t>>()> renderer) {
    std::lock_guard lock(iconMutex);
    iconRenderer = std::move(renderer);
}

std::optional<fs::path> AppModel::appIconArtworkURL() const {
    static std::once_flag once;
    static std::optional<fs::path> url;
    std::call_once(once, [this] {
        std::function<std::optional<std::vector<uint8_t>>()> renderer;
        {
            std::lock_guard lock(iconMutex);
            renderer = iconRenderer;
        }
        url =
            FallbackArtwork::make(resourcesDirectory_, renderer, FallbackArtwork::defaultFolder());
    });
    return url;
}

// ---- sending ------------------------------------------------------------------------------

void AppModel::startStop() {
    if (!isRunning()) {
        try {
            restorer_->switchToBlackHole();
            // The pending restore must be on disk before anything can crash while sending.
            defaults_.flush();
            engine_->start();
        } catch (const MultiOutputEngine::EngineError& error) {
            restorer_->restore();
            startError.set(error.description());
            return;
        } catch (const std::exception& error) {
            restorer_->restore();
            startError.set(std::string(error.what()));
            return;
        }
        startGuestServerIfNeeded();
        guestRows_->sendingStarted();
        ++sendingRun_;
        isRunning.set(true);
        if (!settings_.hasSent()) settings_.setHasSent(true);
        startError.set(std::nullopt);
        telemetryTimer_ = std::make_unique<RepeatingTimer>(
            telemetryIntervalSec, weakly([](AppModel& model) { model.telemetryTick(); }));
        for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
            updateRow(slot, [](RowState& row) {
                row.pairingOffered = false;
                row.passwordOffered = false;
            });
        }
        airplayRows_->sendingStarted();
        castRows_->sendingStarted();
        reconcileAirPlaySenders();
        reconcileCastSenders();
        if (seams_.startNetworkOutputs) seams_.startNetworkOutputs();
        return;
    }

    stopFly();
    airplayRows_->sendingStopped();
    castRows_->sendingStopped();
    guestRows_->sendingStopped();
    if (seams_.stopNetworkOutputs) seams_.stopNetworkOutputs();
    engine_->stop();
    restorer_->restore();
    isRunning.set(false);
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
        updateRow(slot, [](RowState& row) { row.heldAfterRestart = false; });
    }
    stopTelemetry();
}

bool AppModel::isTelemetryRunning() const {
    return telemetryTimer_ && telemetryTimer_->isValid();
}

void AppModel::handleTerminationSignal() {
    if (isRunning()) startStop();
    if (seams_.terminate) {
        seams_.terminate();
    } else {
        std::exit(0);
    }
}

void AppModel::onCaptureRateChanged() {
    if (!isRunning() || restartForRatePending()) return;
    restartForRatePending.set(true);
    mainQueue().async(weakly([](AppModel& model) {
        if (!model.isRunning()) {
            model.restartForRatePending.set(false);
            return;
        }
        model.startStop();
        mainQueue().asyncAfter(rateRestartDelaySec, model.weakly([](AppModel& model) {
            model.restartForRatePending.set(false);
            if (!model.isRunning()) model.startStop();
        }));
    }));
}

// ---- devices and the output guard ---------------------------------------------------------

void AppModel::onDeviceListChanged() {
    std::vector<AudioObjectId> ids = AudioDevices::visibleDeviceIDs();
    if (ids == lastDeviceIDs_) return;
    lastDeviceIDs_ = std::move(ids);
    outputDevices.set(AudioDevices::outputs());
    // No device at all is the sound server away (restarting), not a missing driver: the
    // driver's notice would send the user to install what comes back by itself.
    if (!lastDeviceIDs_.empty()) blackHoleInstalled.set(AudioDevices::blackHole().has_value());
    refreshDeviceNames();
    engine_->handleDeviceListChange();
    refreshLatencyWatches();
}

void AppModel::onLatencyChanged(AudioObjectId id) {
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
        const std::optional<AudioDevice> found = device(rows()[slot].deviceUID);
        if (found && found->id == id) seedReportedLatency(slot);
    }
}

void AppModel::refreshDeviceNames() {
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
        const RowState& row = rows()[slot];
        if (!row.deviceUID) continue;
        const std::optional<AudioDevice> found = device(row.deviceUID);
        if (!found || row.deviceName == found->name) continue;
        updateRow(slot, [&](RowState& r) { r.deviceName = found->name; });
        persist(slot);
    }
}

void AppModel::refreshLatencyWatches() {
    std::set<AudioObjectId> ids;
    for (const RowState& row : rows()) {
        if (!row.isLocal()) continue;
        if (auto found = device(row.deviceUID)) ids.insert(found->id);
    }
    latencyWatcher_->watch(ids);
}

void AppModel::startOutputGuard() {
    mainQueue().async(weakly([](AppModel& model) { model.guardOutput(); }));
    outputGuardTimer_ = std::make_unique<RepeatingTimer>(
        guardIntervalSec, weakly([](AppModel& model) { model.guardOutput(); }));
}

void AppModel::guardOutput() {
    if (isRunning()) return;
    const bool inResumeWindow = monotonicNow() - launched_ < resumeWindowSec;
    const bool anyEnabled =
        std::any_of(rows().begin(), rows().end(), [](const RowState& r) { return !r.disabled; });
    if (inResumeWindow && anyEnabled) {
        const std::optional<AudioDevice> driver = AudioDevices::captureDevice();
        if (driver && SystemOutput::defaultOutput() == driver->id) {
            for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
                updateRow(slot, [](RowState& row) {
                    if (row.isAirPlay() || row.isCast()) row.heldAfterRestart = true;
                });
            }
            heldBandDismissed.set(false);
            startStop();
            if (isRunning()) return;
            for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
                updateRow(slot, [](RowState& row) { row.heldAfterRestart = false; });
            }
        }
    }
    if (std::optional<std::string> name = restorer_->handBackIfStranded()) {
        restoredOutput.set(RestoredOutput{*name, false});
    }
}

// ---- driver installation and notice actions -----------------------------------------------

void AppModel::installDriver() {
    if (installingDriver() || !canInstallDriver()) return;
    installingDriver.set(true);
    driverInstallError.set(std::nullopt);
    Weak weak = self_;
    DriverInstaller::install(settings_.driverName(), [weak](const DriverInstaller::Result& result) {
        auto model = weak.lock();
        if (!model) return;
        if (result.failure) {
            const bool cancelled =
                result.failure->kind == DriverInstaller::Failure::Kind::cancelled;
            (*model)->driverInstalled(false, result.failure->errorDescription(), cancelled);
        } else {
            (*model)->driverInstalled(true, std::nullopt, false);
        }
    });
}

void AppModel::driverInstalled(bool succeeded, std::optional<std::string> failure, bool cancelled) {
    installingDriver.set(false);
    if (cancelled) return;
    if (!succeeded) driverInstallError.set(std::move(failure));
    refreshDriverPresence(0);
}

void AppModel::refreshDriverPresence(int attempt) {
    outputDevices.set(AudioDevices::outputs());
    blackHoleInstalled.set(AudioDevices::blackHole().has_value());
    if (!blackHoleInstalled() && attempt < driverRechecks) {
        mainQueue().asyncAfter(driverRecheckSec, weakly([attempt](AppModel& model) {
                                   model.refreshDriverPresence(attempt + 1);
                               }));
    }
}

void AppModel::act(const Notice& notice, NoticeButton button) {
    const std::string& id = notice.id;
    auto reconnectAll = [this](const std::string& which) {
        for (int slot : noticeSlots(which)) reconnect(slot);
    };
    if (id == "driver") {
        if (canInstallDriver()) {
            installDriver();
        } else if (seams_.copyToPasteboard) {
            seams_.copyToPasteboard(DriverInstaller::manualCommand(settings_.driverName()));
        }
    } else if (id == "driver-install") {
        installDriver();
    } else if (id == "start") {
        if (button == NoticeButton::secondary) {
            if (canInstallDriver()) installDriver();
        } else if (!isRunning()) {
            startStop();
        }
    } else if (id == "multihomed" || id == "airplay-tool" || id == "discovery" || id == "server") {
        dismissNotice(notice);
    } else if (id == "password-unkept") {
        unkeptPassword.set(std::nullopt);
    } else if (id == "crash") {
        restoredOutput.set(std::nullopt);
        if (isRunning()) return;
        if (blackHoleInstalled()) {
            startStop();
        } else if (canInstallDriver()) {
            installDriver();
        } else {
            startStop();
        }
    } else if (id == "no-output") {
        if (const std::optional<AudioDevice> free = freeDeviceToPlayOn()) {
            addOutput(free->uid);
        } else if (isRunning()) {
            startStop();
        }
    } else if (id == "device-failed") {
        for (int slot : noticeSlots("device-failed")) pushRow(slot);
    } else if (id == "forbidden" || id == "approval") {
        reconnectAll(id);
    } else if (id == "cast-firewall" || id == "grouped") {
        reconnectAll(id);
    }
}

}  // namespace ondrel
