#include "app/model/airplay_rows.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "app/model/airplay_sinks.h"
#include "app/model/app_model.h"
#include "app/model/network_family.h"
#include "core/airplay/airplay_clock.h"
#include "core/airplay/airplay_password_store.h"
#include "core/airplay/airplay_tool.h"
#include "core/engine/multi_output_engine.h"
#include "core/netout/network_identity.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

namespace {

using AP = AirPlayStatus::Kind;

// The ordinary ladder's steps and the approval waits before the model gives up.
constexpr int kConnectRetries = 3;
constexpr int kApprovalWaits = 3;

}  // namespace

AirPlayRows::AirPlayRows(AppModel& model, Keychain& keychain, AirPlayClock* clock,
                         AirPlaySender::Options senderOptions)
    : model_(model),
      keychain_(keychain),
      passwords_(std::make_unique<AirPlayPasswordStore>(keychain)),
      clock_(clock),
      senderOptions_(std::move(senderOptions)) {
    if (!senderOptions_.sharedClockRunning) {
        // Senders ask the daemon the model runs, whichever that is.
        senderOptions_.sharedClockRunning = [this] { return this->clock().isRunning(); };
    }
    sinks_ = std::make_unique<AirPlaySinks>(
        model_, [this](const std::string& id) { return password(id); },
        [this](int slot) { sinkPasswordPath(slot); });
}

AirPlayRows::~AirPlayRows() {
    closeControl();
    std::vector<std::shared_ptr<AirPlaySender>> left;
    {
        std::unique_lock lock(stops_->mutex);
        left.swap(stops_->waiting);
        stops_->idle.wait_for(lock, std::chrono::seconds(5),
                              [this] { return stops_->running == 0; });
    }
    for (const std::shared_ptr<AirPlaySender>& sender : left) sender->stop();
}

AirPlayClock& AirPlayRows::clock() const {
    return clock_ ? *clock_ : AirPlayClock::shared();
}

std::optional<std::string> AirPlayRows::route(const std::string& receiverID) const {
    return model_.settings_.airplayRoute(receiverID);
}

// ---- receivers and rows -------------------------------------------------------------------

void AirPlayRows::onReceivers(const std::vector<AirPlayReceiver>& receivers) {
    model_.airplayReceivers.set(receivers);
    if (model_.isRunning()) reconcile();
}

std::vector<AirPlayReceiver> AirPlayRows::available() const {
    // Without the sender program no receiver can play: none is offered anywhere.
    if (!model_.airplayAvailable()) return {};
    return unplayedDevices(model_.airplayReceivers(), model_.rows(), &RowState::airplayID);
}

void AirPlayRows::add(const AirPlayReceiver& receiver) {
    if (model_.regularRowCount() >= AppModel::maxRegularRows) return;
    RowState row;
    row.airplayID = receiver.id;
    row.airplayName = receiver.name;
    row.bornAt = monotonicNow();
    model_.addNetworkRow(std::move(row),
                         *Settings::memoryKey(std::nullopt, receiver.id, std::nullopt),
                         &AppModel::reconcileAirPlaySenders);
}

// ---- sending on and off -------------------------------------------------------------------

void AirPlayRows::sendingStarted() {
    approvalTries_.clear();
    connectTries_.clear();
    unsharedTries_.clear();
    exhausted_.clear();
    model_.clockRecoveries.set(0);
}

void AirPlayRows::sendingStopped() {
    stopAll();
    // A recovery under way belongs to this run; the next run starts its daemon afresh.
    model_.recoveringClock.set(false);
    keepTrying_.clear();
}

void AirPlayRows::shutDown() {
    sinks_->stopAll();
    for (auto& entry : model_.airplaySenders.mutableValue()) {
        entry.second->onStatus = nullptr;
        entry.second->onLatency = nullptr;
        entry.second->stop();
    }
    model_.airplaySenders.mutableValue().clear();
    // A start under way may be starting the daemon: it ends first, so that the stop comes after
    // it. A stop still queued is dropped with the queue: the process is going, so it waits here.
    closeControl();
    clock().stop();
}

void AirPlayRows::onControl(std::function<void(Control&)> job) {
    control_->async([state = controlState_, job = std::move(job)] {
        {
            std::lock_guard lock(state->mutex);
            if (state->closed) return;
            state->busy = true;
        }
        job(*state);
        {
            std::lock_guard lock(state->mutex);
            state->busy = false;
        }
        state->idle.notify_all();
    });
}

void AirPlayRows::closeControl() {
    std::unique_lock lock(controlState_->mutex);
    controlState_->closed = true;
    controlState_->idle.wait(lock, [this] { return !controlState_->busy; });
}

// ---- reconciling ----------------------------------------------------------------------------

void AirPlayRows::reconcile() {
    const std::optional<std::filesystem::path> binary = AirPlayTool::binaryURL();
    const bool viaSinks = !binary && AirPlaySinks::serverCanHost();
    if (!model_.isRunning() || !model_.airplayAvailable() || (!binary && !viaSinks)) {
        stopAll();
        return;
    }
    SenderFamily<AirPlayReceiver> family;
    family.deviceID = &RowState::airplayID;
    family.discovered = [this]() -> const std::vector<AirPlayReceiver>& {
        return model_.airplayReceivers();
    };
    family.senderKeys = [this]() -> const std::map<int, std::string>& {
        return model_.airplaySenderKey();
    };
    family.isHeld = [this](int slot) { return exhausted_.contains(slot); };
    // Disabled rows are stamped too: a row turned on again counts its wait from then.
    family.stampsWaiting = [](int, const RowState&) { return true; };
    family.stop = [this](int slot) { stop(slot); };
    family.start = [this, &binary](int slot, const AirPlayReceiver& receiver) {
        if (binary) {
            start(slot, receiver, *binary);
        } else {
            startSink(slot, receiver);
        }
    };
    reconcileSenders(model_, family);
}

// ---- one sender ------------------------------------------------------------------------------

void AirPlayRows::start(int slot, const AirPlayReceiver& receiver,
                        const std::filesystem::path& binary) {
    model_.engine_->prepareNetworkSlot(slot, AppModel::airplayRate);
    const std::string deviceID = model_.settings_.airplayDeviceID();
    std::optional<std::string> interface;
    if (receiver.host) {
        interface = senderOptions_.localAddress ? senderOptions_.localAddress(*receiver.host)
                                                : localAddressToward(*receiver.host);
    }
    const std::string chosenRoute = route(receiver.id).value_or(AirPlaySender::nativeRoute);

    const uint64_t start = nextStart_++;
    starts_[slot] = start;
    launching_.insert(slot);
    model_.airplaySenderKey.edit([&](auto& keys) { keys[slot] = receiver.id; });
    const double now = monotonicNow();
    model_.updateRow(slot, [now](RowState& row) {
        row.connectingSince = now;
        row.connectStalled = false;
    });

    // The daemon's start (0.6 s and more) and the keyring wait off the main thread; the
    // serial queue keeps them in order with the daemon's stops.
    onControl([weak = AppModel::Weak(model_.self_), clock = &clock(), settings = model_.settings_,
               keychain = &keychain_, slot, receiver, binary, interface, deviceID, chosenRoute,
               start](Control& control) {
        clock->ensureRunning(binary, interface, deviceID);
        if (control.closing()) return;
        std::optional<AirPlayCredential> credential = settings.airplayCredential(receiver.id);
        if (control.closing()) return;
        std::optional<std::string> password = AirPlayPasswordStore(*keychain).password(receiver.id);
        mainQueue().async(
            [weak, slot, receiver, binary, credential, password, deviceID, chosenRoute, start] {
                if (auto model = weak.lock()) {
                    (*model)->airplayRows_->launch(slot, receiver, binary, credential, password,
                                                   deviceID, chosenRoute, start);
                }
            });
    });
}

void AirPlayRows::launch(int slot, const AirPlayReceiver& receiver,
                         const std::filesystem::path& binary,
                         const std::optional<AirPlayCredential>& credential,
                         const std::optional<std::string>& password, const std::string& deviceID,
                         const std::string& chosenRoute, uint64_t start) {
    if (!model_.isRunning() || !isCurrentStart(slot, receiver.id, start)) return;
    launching_.erase(slot);
    // A password the keyring could not keep serves this run from memory.
    const std::optional<std::string> given = password ? password : unkeptPassword(receiver.id);
    auto sender = std::make_shared<AirPlaySender>(binary, receiver, credential, given, deviceID,
                                                  AirPlaySender::ptp, chosenRoute,
                                                  model_.gatedRender(slot), senderOptions_);
    AppModel::Weak weak = model_.self_;
    sender->onLatency = [weak, slot, id = receiver.id, start](double latencyMs) {
        if (auto model = weak.lock()) {
            (*model)->airplayRows_->onLatency(slot, id, start, latencyMs);
        }
    };
    sender->onStatus = [weak, slot, receiver, credential, start](const AirPlayStatus& status) {
        if (auto model = weak.lock()) {
            (*model)->airplayRows_->onStatus(slot, receiver, credential, start, status);
        }
    };
    model_.airplaySenders.edit([&](auto& senders) { senders[slot] = sender; });
    if (model_.currentTrack()) sender->send(*model_.currentTrack());
    sender->start();
}

void AirPlayRows::startSink(int slot, const AirPlayReceiver& receiver) {
    starts_[slot] = nextStart_++;
    model_.airplaySenderKey.edit([&](auto& keys) { keys[slot] = receiver.id; });
    sinks_->start(slot, receiver);
}

std::optional<std::string> AirPlayRows::sinkDevice(int slot) const {
    return sinks_->deviceUID(slot);
}

void AirPlayRows::sinkPasswordPath(int slot) {
    exhausted_.insert(slot);
    model_.updateRow(slot, [](RowState& row) { row.connected = false; });
    if (!model_.rows()[slot].passwordOffered) {
        model_.updateRow(slot, [](RowState& row) { row.passwordOffered = true; });
        model_.beginPassword(slot);
    }
}

void AirPlayRows::dropSender(int slot) {
    auto found = model_.airplaySenders().find(slot);
    if (found == model_.airplaySenders().end()) return;
    std::shared_ptr<AirPlaySender> sender = found->second;
    model_.airplaySenders.edit([slot](auto& senders) { senders.erase(slot); });
    // A stop waits up to about 1.25 s for its tool: off the main thread, every sender's at
    // once. Nothing but this stop uses the sender any more; it is destroyed on the main
    // thread, where its posted work runs.
    AirPlaySender* handed = sender.get();
    {
        std::lock_guard lock(stops_->mutex);
        stops_->waiting.push_back(std::move(sender));
    }
    stopping_->async([stops = stops_, handed] {
        std::shared_ptr<AirPlaySender> taken;
        {
            std::lock_guard lock(stops->mutex);
            auto found = std::find_if(stops->waiting.begin(), stops->waiting.end(),
                                      [handed](const auto& s) { return s.get() == handed; });
            if (found == stops->waiting.end()) return;  // the rows went and stopped it
            taken = std::move(*found);
            stops->waiting.erase(found);
            ++stops->running;
        }
        taken->stop();
        AppModel::retire(std::move(taken));
        {
            std::lock_guard lock(stops->mutex);
            --stops->running;
        }
        stops->idle.notify_all();
    });
}

void AirPlayRows::stop(int slot) {
    sinks_->stop(slot);
    launching_.erase(slot);
    dropSender(slot);
    if (model_.airplaySenderKey().contains(slot)) {
        model_.airplaySenderKey.edit([slot](auto& keys) { keys.erase(slot); });
        // A retry waiting for the sender just stopped has nothing left to retry.
        retryPending_.erase(slot);
    }
    starts_.erase(slot);
    clearStoppedSender(model_, slot, &RowState::airplayID, &RowState::airplayStatus);
}

void AirPlayRows::stopAll() {
    // Slots given up on keep their receiver id without a sender; they end here too, or the
    // next run of sending could never start them again.
    std::set<int> slots;
    for (const auto& entry : model_.airplaySenders()) slots.insert(entry.first);
    for (const auto& entry : model_.airplaySenderKey()) slots.insert(entry.first);
    for (int slot : slots) stop(slot);
    onControl([clock = &clock()](Control&) { clock->stop(); });
}

bool AirPlayRows::isCurrentStart(int slot, const std::string& receiverID, uint64_t start) const {
    if (!model_.validSlot(slot)) return false;
    auto key = model_.airplaySenderKey().find(slot);
    if (key == model_.airplaySenderKey().end() || key->second != receiverID) return false;
    auto current = starts_.find(slot);
    return current != starts_.end() && current->second == start;
}

// ---- retries and recovery ---------------------------------------------------------------------

void AirPlayRows::scheduleRetry(int slot, const AirPlayReceiver& receiver, int attempt) {
    auto current = starts_.find(slot);
    if (current == starts_.end()) return;
    restartLater(slot, receiver.id, current->second, AppModel::retryDelaySec(attempt), true,
                 std::nullopt);
}

void AirPlayRows::restartLater(int slot, const std::string& receiverID, uint64_t start,
                               double delaySec, bool marksPending,
                               std::optional<AirPlayStatus> stillShowing) {
    if (marksPending) retryPending_.insert(slot);
    const uint64_t run = model_.sendingRun_;
    mainQueue().asyncAfter(delaySec, model_.weakly([slot, receiverID, start, marksPending,
                                                    stillShowing, run](AppModel& model) {
        AirPlayRows& rows = *model.airplayRows_;
        // Another start of the slot, or another run of sending, owns the slot now: its own
        // retries are its own.
        if (run != model.sendingRun_ || !rows.isCurrentStart(slot, receiverID, start)) return;
        if (marksPending) rows.retryPending_.erase(slot);
        if (!model.isRunning()) return;
        if (stillShowing && model.rows()[slot].airplayStatus != stillShowing) return;
        rows.stop(slot);
        rows.reconcile();
    }));
}

void AirPlayRows::recoverSharedClock() {
    if (!model_.isRunning() || model_.recoveringClock() ||
        model_.clockRecoveries() >= AppModel::maxClockRecoveries) {
        return;
    }
    model_.clockRecoveries.set(model_.clockRecoveries() + 1);
    model_.recoveringClock.set(true);
    // Starts still waiting for the daemon end too, or they would launch onto the old one.
    std::set<int> slots = launching_;
    for (const auto& entry : model_.airplaySenders()) slots.insert(entry.first);
    for (int slot : slots) stop(slot);
    onControl([clock = &clock()](Control&) { clock->stop(); });
    const uint64_t run = model_.sendingRun_;
    mainQueue().asyncAfter(AppModel::clockRecoveryDelaySec, model_.weakly([run](AppModel& model) {
        if (run != model.sendingRun_) return;
        model.recoveringClock.set(false);
        if (model.isRunning()) model.airplayRows_->reconcile();
    }));
}

void AirPlayRows::reconnect(int slot) {
    const RowState* row = model_.rowAt(slot);
    if (!row || !row->isAirPlay()) return;
    approvalTries_.erase(slot);
    connectTries_.erase(slot);
    exhausted_.erase(slot);
    model_.updateRow(slot, [](RowState& r) {
        r.pairingOffered = false;
        r.passwordOffered = false;
    });
    keepTrying_.insert(slot);
    stop(slot);
    model_.airplayBrowser_->retryUnresolved();
    reconcile();
}

void AirPlayRows::forgetPendingFrom(int removedSlot) {
    retryPending_.keepBelow(removedSlot);
}

void AirPlayRows::rebuild(int removedSlot) {
    std::vector<int> slots;
    for (const auto& entry : model_.airplaySenders()) {
        if (entry.first >= removedSlot) slots.push_back(entry.first);
    }
    for (const auto& entry : model_.airplaySenderKey()) {
        if (entry.first >= removedSlot) slots.push_back(entry.first);
    }
    for (int slot : slots) stop(slot);
    exhausted_.keepBelow(removedSlot);
    keepTrying_.keepBelow(removedSlot);
    connectTries_.keepBelow(removedSlot);
    approvalTries_.keepBelow(removedSlot);
    unsharedTries_.keepBelow(removedSlot);
    reconcile();
}

void AirPlayRows::passwordGiven(int slot) {
    exhausted_.erase(slot);
    approvalTries_.erase(slot);
    connectTries_.erase(slot);
}

// ---- what the senders report --------------------------------------------------------------

void AirPlayRows::onLatency(int slot, const std::string& receiverID, uint64_t start,
                            double latencyMs) {
    if (!isCurrentStart(slot, receiverID, start) || !std::isfinite(latencyMs)) return;
    model_.updateRow(slot, [latencyMs](RowState& row) { row.streamLatencyMs = latencyMs; });
    model_.pushDelays();
}

void AirPlayRows::onStatus(int slot, const AirPlayReceiver& receiver,
                           const std::optional<AirPlayCredential>& credential, uint64_t start,
                           const AirPlayStatus& status) {
    if (!isCurrentStart(slot, receiver.id, start)) return;
    const AP kind = status.kind;
    if (kind == AP::needsApproval ||
        (kind == AP::clockStalled && AirPlaySender::isAppleModel(receiver))) {
        approvalPath(slot, receiver, start, status);
        return;
    }
    if (kind == AP::passwordRequired) {
        passwordPath(slot, receiver);
        return;
    }

    if (kind == AP::streaming) {
        // A receiver that plays again starts every ladder from the beginning, and a hand-made
        // reconnect lasts only until the first success.
        approvalTries_.erase(slot);
        connectTries_.erase(slot);
        keepTrying_.erase(slot);
    }
    model_.updateRow(slot, [&status, kind](RowState& row) {
        row.airplayStatus = status;
        row.connected = kind == AP::streaming;
        if (kind == AP::streaming) {
            row.connectingSince.reset();
            row.connectStalled = false;
        }
    });
    switch (kind) {
        case AP::streaming:
            unsharedTries_.erase(slot);
            break;
        case AP::clockUnshared:
            clockPath(slot, receiver, start);
            break;
        case AP::failed:
        case AP::stopped:
        case AP::clockStalled:
            retryLadder(slot, receiver, start);
            break;
        case AP::authRequired: {
            const RowState& row = model_.rows()[slot];
            if (!credential && !row.pairingOffered && AirPlaySender::wantsPIN(receiver)) {
                model_.updateRow(slot, [](RowState& r) { r.pairingOffered = true; });
                model_.beginPairing(slot);
            }
            break;
        }
        default:
            break;
    }
}

void AirPlayRows::retryLadder(int slot, const AirPlayReceiver& receiver, uint64_t start) {
    if (retryPending_.contains(slot)) return;
    const int n = connectTries_.bump(slot);
    if (n <= kConnectRetries) {
        scheduleRetry(slot, receiver, n);
    } else if (keepTrying_.contains(slot)) {
        restartLater(slot, receiver.id, start, AppModel::keepTryingRetrySec, true, std::nullopt);
    }
    // Otherwise the row keeps its last status until the user reconnects it.
}

void AirPlayRows::approvalPath(int slot, const AirPlayReceiver& receiver, uint64_t start,
                               const AirPlayStatus& status) {
    const int n = approvalTries_.bump(slot);
    model_.updateRow(slot, [&status](RowState& row) {
        row.airplayStatus = status;
        row.connected = false;
    });
    if (!keepTrying_.contains(slot) && n > kApprovalWaits) {
        exhausted_.insert(slot);
        // The receiver id stays so that the approval notice stays; the start number goes, so
        // the stopped sender's last words change nothing.
        starts_[slot] = 0;
        dropSender(slot);
        return;
    }
    restartLater(slot, receiver.id, start,
                 n <= kApprovalWaits ? AppModel::approvalRetrySec : AppModel::keepTryingRetrySec,
                 false, status);
}

std::optional<std::string> AirPlayRows::password(const std::string& id) const {
    if (std::optional<std::string> kept = passwords_->password(id)) return kept;
    return unkeptPassword(id);
}

std::optional<std::string> AirPlayRows::unkeptPassword(const std::string& id) const {
    auto held = unkeptPasswords_.find(id);
    if (held == unkeptPasswords_.end()) return std::nullopt;
    return held->second;
}

bool AirPlayRows::keepPassword(const std::string& password, const std::string& id) {
    if (passwords_->set(password, id)) {
        unkeptPasswords_.erase(id);
        return true;
    }
    unkeptPasswords_[id] = password;
    return false;
}

void AirPlayRows::passwordPath(int slot, const AirPlayReceiver& receiver) {
    model_.updateRow(slot, [](RowState& row) {
        row.airplayStatus = AirPlayStatus::of(AP::passwordRequired);
        row.connected = false;
    });
    const bool stored = password(receiver.id).has_value();
    const std::string current = route(receiver.id).value_or(AirPlaySender::nativeRoute);
    if (stored && current == AirPlaySender::nativeRoute) {
        model_.settings_.setAirplayRoute(std::string(AirPlaySender::compatRoute), receiver.id);
        stop(slot);
        reconcile();
        return;
    }
    if (stored) model_.settings_.setAirplayRoute(std::nullopt, receiver.id);
    exhausted_.insert(slot);
    if (!model_.rows()[slot].passwordOffered) {
        model_.updateRow(slot, [](RowState& row) { row.passwordOffered = true; });
        model_.beginPassword(slot);
    }
}

void AirPlayRows::clockPath(int slot, const AirPlayReceiver& receiver, uint64_t start) {
    const int k = unsharedTries_[slot];
    unsharedTries_.bump(slot);
    if (k == 0 && clock().isRunning()) {
        retryLadder(slot, receiver, start);
        return;
    }
    unsharedTries_.erase(slot);
    model_.recoverSharedClock();
}

}  // namespace ondrel
