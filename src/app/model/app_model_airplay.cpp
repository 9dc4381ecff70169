// The model's AirPlay outputs: offering and adding receivers, one sender per playable row while
// sending, what each sender's reports do to its row, the retries, the shared timing daemon's
// recovery and the user's reconnect.
//
// A sender is known by its start number as well as by its receiver: a row that is stopped and
// started again for the same receiver gets a new number, and every callback and delayed action
// of the old start then finds its number gone and does nothing.

#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/model/row_hues.h"
#include "core/airplay/airplay_clock.h"
#include "core/airplay/airplay_password_store.h"
#include "core/airplay/airplay_tool.h"
#include "core/airplay/network_pull.h"
#include "core/engine/multi_output_engine.h"
#include "core/guests/guest_sender.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

namespace {

using AP = AirPlayStatus::Kind;


template <typename Map>
Map below(const Map& map, int slot) {
    Map kept;
    for (const auto& entry : map) {
        if (entry.first < slot) kept.insert(entry);
    }
    return kept;
}

std::set<int> below(const std::set<int>& slots, int slot) {
    std::set<int> kept;
    for (int s : slots) {
        if (s < slot) kept.insert(s);
    }
    return kept;
}

}  // namespace

double AppModel::retryDelaySec(int attempt) {
    const int doublings = std::clamp(attempt, 1, 8) - 1;
    return std::min(1.5 * std::pow(2.0, doublings), 8.0);
}

AirPlayClock& AppModel::airplayClock() const {
    return airplayClock_ ? *airplayClock_ : AirPlayClock::shared();
}

std::optional<std::string> AppModel::airplayRoute(const std::string& receiverID) const {
    return settings_.airplayRoute(receiverID);
}

void AppModel::retire(std::shared_ptr<void> object) {
    if (object) mainQueue().async([object = std::move(object)] {});
}

// ---- receivers and rows -------------------------------------------------------------------

void AppModel::onAirPlayReceivers(const std::vector<AirPlayReceiver>& receivers) {
    airplayReceivers.set(receivers);
    if (isRunning()) reconcileAirPlaySenders();
}

std::vector<AirPlayReceiver> AppModel::availableAirPlayReceivers() const {
    std::vector<AirPlayReceiver> free;
    for (const AirPlayReceiver& receiver : airplayReceivers()) {
        const bool used = std::any_of(rows().begin(), rows().end(), [&](const RowState& row) {
            return row.airplayID == receiver.id;
        });
        if (!used) free.push_back(receiver);
    }
    return free;
}

void AppModel::addAirPlayOutput(const AirPlayReceiver& receiver) {
    if (regularRowCount() >= maxRegularRows) return;
    RowState row;
    row.airplayID = receiver.id;
    row.airplayName = receiver.name;
    row.bornAt = monotonicNow();
    addNetworkRow(std::move(row), *Settings::memoryKey(std::nullopt, receiver.id, std::nullopt),
                  &AppModel::reconcileAirPlaySenders);
}

// ---- reconciling ----------------------------------------------------------------------------

void AppModel::reconcileNetworkSenders() {
    reconcileAirPlaySenders();
    reconcileCastSenders();
}

void AppModel::reconcileAirPlaySenders() {
    const std::optional<std::filesystem::path> binary = AirPlayTool::binaryURL();
    if (!isRunning() || !airplayAvailable() || !binary) {
        stopAllAirPlay();
        return;
    }

    std::map<int, AirPlayReceiver> wanted;
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
        const RowState& row = rows()[slot];
        if (row.disabled || row.heldAfterRestart || !row.airplayID) continue;
        for (const AirPlayReceiver& receiver : airplayReceivers()) {
            if (receiver.id != *row.airplayID) continue;
            if (receiver.resolved()) wanted.emplace(slot, receiver);
            break;
        }
    }

    const std::map<int, std::string> keys = airplaySenderKey();
    for (const auto& [slot, receiverID] : keys) {
        auto want = wanted.find(slot);
        if (want == wanted.end() || want->second.id != receiverID) stopAirPlaySender(slot);
    }

    for (const auto& [slot, receiver] : wanted) {
        if (airplaySenderKey().contains(slot) || exhausted().contains(slot)) continue;
        startAirPlaySender(slot, receiver, *binary);
    }

    const double now = monotonicNow();
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
        const RowState& row = rows()[slot];
        if (!row.airplayID || row.heldAfterRestart || isMissing(slot) ||
            airplaySenderKey().contains(slot) || row.connectingSince) {
            continue;
        }
        updateRow(slot, [now](RowState& r) { r.connectingSince = now; });
    }
}

// ---- one sender ------------------------------------------------------------------------------

void AppModel::startAirPlaySender(int slot, const AirPlayReceiver& receiver,
                                  const std::filesystem::path& binary) {
    engine_->prepareAirPlaySlot(slot, airplayRate);
    const std::optional<AirPlayCredential> credential = settings_.airplayCredential(receiver.id);
    const std::string deviceID = settings_.airplayDeviceID();
    std::optional<std::string> interface;
    if (receiver.host) {
        interface = airplaySenderOptions_.localAddress
                        ? airplaySenderOptions_.localAddress(*receiver.host)
                        : AirPlaySender::localAddress(*receiver.host);
    }
    airplayClock().ensureRunning(binary, interface, deviceID);
    const std::optional<std::string> password = airplayPasswords_->password(receiver.id);
    const std::string route = airplayRoute(receiver.id).value_or(AirPlaySender::nativeRoute);

    MultiOutputEngine* engine = engine_.get();
    NetworkPull pull = [engine](int s, float* into, uint32_t frames) {
        engine->renderAirPlay(s, into, frames);
    };
    auto sender = std::make_shared<AirPlaySender>(
        binary, receiver, credential, password, deviceID, AirPlaySender::ptp, route,
        renderSlot(std::move(pull), slot), airplaySenderOptions_);
    const uint64_t start = nextAirPlayStart_++;
    Weak weak = self_;
    sender->onLatency = [weak, slot, id = receiver.id, start](double latencyMs) {
        if (auto model = weak.lock()) (*model)->onAirPlayLatency(slot, id, start, latencyMs);
    };
    sender->onStatus = [weak, slot, receiver, credential, start](const AirPlayStatus& status) {
        if (auto model = weak.lock()) {
            (*model)->onAirPlayStatus(slot, receiver, credential, start, status);
        }
    };

    airplayStarts_[slot] = start;
    std::map<int, std::shared_ptr<AirPlaySender>> senders = airplaySenders();
    senders[slot] = sender;
    airplaySenders.set(std::move(senders));
    std::map<int, std::string> keys = airplaySenderKey();
    keys[slot] = receiver.id;
    airplaySenderKey.set(std::move(keys));
    const double now = monotonicNow();
    updateRow(slot, [now](RowState& row) {
        row.connectingSince = now;
        row.connectStalled = false;
    });
    if (currentTrack()) sender->send(*currentTrack());
    sender->start();
}

void AppModel::stopAirPlaySender(int slot) {
    if (auto found = airplaySenders().find(slot); found != airplaySenders().end()) {
        std::shared_ptr<AirPlaySender> sender = found->second;
        std::map<int, std::shared_ptr<AirPlaySender>> senders = airplaySenders();
        senders.erase(slot);
        airplaySenders.set(std::move(senders));
        sender->stop();
        retire(std::move(sender));
    }
    if (airplaySenderKey().contains(slot)) {
        std::map<int, std::string> keys = airplaySenderKey();
        keys.erase(slot);
        airplaySenderKey.set(std::move(keys));
        // A retry waiting for the sender just stopped has nothing left to retry.
        std::set<int> pending = retryPending();
        pending.erase(slot);
        retryPending.set(std::move(pending));
    }
    airplayStarts_.erase(slot);

    const RowState* row = rowAt(slot);
    if (!row || !row->isAirPlay()) return;
    const bool hadLatency = row->streamLatencyMs != 0;
    updateRow(slot, [](RowState& r) {
        r.connected = false;
        r.airplayStatus.reset();
        r.connectingSince.reset();
        r.connectStalled = false;
        r.streamLatencyMs = 0;
    });
    if (hadLatency) pushDelays();
}

void AppModel::stopAllAirPlay() {
    // Slots given up on keep their receiver id without a sender; they end here too, or the
    // next run of sending could never start them again.
    std::set<int> slots;
    for (const auto& entry : airplaySenders()) slots.insert(entry.first);
    for (const auto& entry : airplaySenderKey()) slots.insert(entry.first);
    for (int slot : slots) stopAirPlaySender(slot);
    airplayClock().stop();
}

bool AppModel::isCurrentAirPlayStart(int slot, const std::string& receiverID,
                                     uint64_t start) const {
    if (!validSlot(slot)) return false;
    auto key = airplaySenderKey().find(slot);
    if (key == airplaySenderKey().end() || key->second != receiverID) return false;
    auto current = airplayStarts_.find(slot);
    return current != airplayStarts_.end() && current->second == start;
}

// ---- retries and recovery ---------------------------------------------------------------------

void AppModel::scheduleRetry(int slot, const AirPlayReceiver& receiver, int attempt) {
    auto current = airplayStarts_.find(slot);
    if (current == airplayStarts_.end()) return;
    restartAirPlayLater(slot, receiver.id, current->second, retryDelaySec(attempt), true,
                        std::nullopt);
}

void AppModel::restartAirPlayLater(int slot, const std::string& receiverID, uint64_t start,
                                   double delaySec, bool clearsPending,
                                   std::optional<AirPlayStatus> stillShowing) {
    if (clearsPending) {
        std::set<int> pending = retryPending();
        pending.insert(slot);
        retryPending.set(std::move(pending));
    }
    const uint64_t run = sendingRun_;
    mainQueue().asyncAfter(
        delaySec,
        weakly([slot, receiverID, start, clearsPending, stillShowing, run](AppModel& model) {
            // Another start of the slot, or another run of sending, owns the slot now: its own
            // retries are its own.
            if (run != model.sendingRun_ || !model.isCurrentAirPlayStart(slot, receiverID, start))
                return;
            if (clearsPending) {
                std::set<int> pending = model.retryPending();
                pending.erase(slot);
                model.retryPending.set(std::move(pending));
            }
            if (!model.isRunning()) return;
            if (stillShowing && model.rows()[slot].airplayStatus != stillShowing) return;
            model.stopAirPlaySender(slot);
            model.reconcileAirPlaySenders();
        }));
}

void AppModel::recoverSharedClock() {
    if (!isRunning() || recoveringClock() || clockRecoveries() >= maxClockRecoveries) return;
    clockRecoveries.set(clockRecoveries() + 1);
    recoveringClock.set(true);
    std::vector<int> slots;
    for (const auto& entry : airplaySenders()) slots.push_back(entry.first);
    for (int slot : slots) stopAirPlaySender(slot);
    airplayClock().stop();
    const uint64_t run = sendingRun_;
    mainQueue().asyncAfter(clockRecoveryDelaySec, weakly([run](AppModel& model) {
                               if (run != model.sendingRun_) return;
                               model.recoveringClock.set(false);
                               if (model.isRunning()) model.reconcileAirPlaySenders();
                           }));
}

void AppModel::reconnect(int slot) {
    const RowState* row = rowAt(slot);
    if (!row) return;
    if (row->isCast()) {
        reconnectCast(slot);
        return;
    }
    if (!row->isAirPlay()) return;
    std::map<int, int> approvals = approvalTries();
    approvals.erase(slot);
    approvalTries.set(std::move(approvals));
    std::map<int, int> tries = connectTries();
    tries.erase(slot);
    connectTries.set(std::move(tries));
    std::set<int> given = exhausted();
    given.erase(slot);
    exhausted.set(std::move(given));
    updateRow(slot, [](RowState& r) {
        r.pairingOffered = false;
        r.passwordOffered = false;
    });
    std::set<int> keep = keepTrying();
    keep.insert(slot);
    keepTrying.set(std::move(keep));
    stopAirPlaySender(slot);
    airplayBrowser_->retryUnresolved();
    reconcileAirPlaySenders();
}

void AppModel::rebuildAirPlaySenders(int removedSlot) {
    std::vector<int> slots;
    for (const auto& entry : airplaySenders()) {
        if (entry.first >= removedSlot) slots.push_back(entry.first);
    }
    for (const auto& entry : airplaySenderKey()) {
        if (entry.first >= removedSlot) slots.push_back(entry.first);
    }
    for (int slot : slots) stopAirPlaySender(slot);
    exhausted.set(below(exhausted(), removedSlot));
    keepTrying.set(below(keepTrying(), removedSlot));
    connectTries.set(below(connectTries(), removedSlot));
    approvalTries.set(below(approvalTries(), removedSlot));
    unsharedTries.set(below(unsharedTries(), removedSlot));
    reconcileAirPlaySenders();
}

void AppModel::pushNowPlaying() {
    if (!currentTrack()) return;
    for (const auto& entry : airplaySenders()) entry.second->send(*currentTrack());
    for (const auto& entry : castSenders()) entry.second->send(*currentTrack());
    for (const auto& entry : guestSenders()) entry.second->send(*currentTrack());
}

// ---- what the senders report --------------------------------------------------------------

void AppModel::onAirPlayLatency(int slot, const std::string& receiverID, uint64_t start,
                                double latencyMs) {
    if (!isCurrentAirPlayStart(slot, receiverID, start) || !std::isfinite(latencyMs)) return;
    updateRow(slot, [latencyMs](RowState& row) { row.streamLatencyMs = latencyMs; });
    pushDelays();
}

void AppModel::onAirPlayStatus(int slot, const AirPlayReceiver& receiver,
                               const std::optional<AirPlayCredential>& credential, uint64_t start,
                               const AirPlayStatus& status) {
    if (!isCurrentAirPlayStart(slot, receiver.id, start)) return;
    const AP kind = status.kind;
    if (kind == AP::needsApproval ||
        (kind == AP::clockStalled && AirPlaySender::isAppleModel(receiver))) {
        airplayApprovalPath(slot, receiver, start, status);
        return;
    }
    if (kind == AP::passwordRequired) {
        airplayPasswordPath(slot, receiver);
        return;
    }

    if (kind == AP::streaming) {
        std::map<int, int> approvals = approvalTries();
        approvals.erase(slot);
        approvalTries.set(std::move(approvals));
        std::map<int, int> tries = connectTries();
        tries.erase(slot);
        connectTries.set(std::move(tries));
        std::set<int> keep = keepTrying();
        keep.erase(slot);
        keepTrying.set(std::move(keep));
    }
    updateRow(slot, [&status, kind](RowState& row) {
        row.airplayStatus = status;
        row.connected = kind == AP::streaming;
        if (kind == AP::streaming) {
            row.connectingSince.reset();
            row.connectStalled = false;
        }
    });
    switch (kind) {
        case AP::streaming: {
            std::map<int, int> unshared = unsharedTries();
            unshared[slot] = 0;
            unsharedTries.set(std::move(unshared));
            break;
        }
        case AP::clockUnshared:
            airplayClockPath(slot, receiver, start);
            break;
        case AP::failed:
        case AP::stopped:
        case AP::clockStalled:
            airplayRetryLadder(slot, receiver, start);
            break;
        case AP::authRequired: {
            const RowState& row = rows()[slot];
            if (!credential && !row.pairingOffered && AirPlaySender::wantsPIN(receiver)) {
                updateRow(slot, [](RowState& r) { r.pairingOffered = true; });
                beginPairing(slot);
            }
            break;
        }
        default:
            break;
    }
}

void AppModel::airplayRetryLadder(int slot, const AirPlayReceiver& receiver, uint64_t start) {
    if (retryPending().contains(slot)) return;
    std::map<int, int> tries = connectTries();
    const int n = (tries.contains(slot) ? tries[slot] : 0) + 1;
    tries[slot] = n;
    connectTries.set(std::move(tries));
    if (n <= 3) {
        scheduleRetry(slot, receiver, n);
    } else if (keepTrying().contains(slot)) {
        restartAirPlayLater(slot, receiver.id, start, keepTryingRetrySec, true, std::nullopt);
    }
    // Otherwise the row keeps its last status until the user reconnects it.
}

void AppModel::airplayApprovalPath(int slot, const AirPlayReceiver& receiver, uint64_t start,
                                   const AirPlayStatus& status) {
    std::map<int, int> approvals = approvalTries();
    const int n = (approvals.contains(slot) ? approvals[slot] : 0) + 1;
    approvals[slot] = n;
    approvalTries.set(std::move(approvals));
    updateRow(slot, [&status](RowState& row) {
        row.airplayStatus = status;
        row.connected = false;
    });
    if (!keepTrying().contains(slot) && n >= 4) {
        std::set<int> given = exhausted();
        given.insert(slot);
        exhausted.set(std::move(given));
        // The receiver id stays so that the approval notice stays; the start number goes, so
        // the stopped sender's last words change nothing.
        airplayStarts_[slot] = 0;
        if (auto found = airplaySenders().find(slot); found != airplaySenders().end()) {
            std::shared_ptr<AirPlaySender> sender = found->second;
            std::map<int, std::shared_ptr<AirPlaySender>> senders = airplaySenders();
            senders.erase(slot);
            airplaySenders.set(std::move(senders));
            sender->stop();
            retire(std::move(sender));
        }
        return;
    }
    restartAirPlayLater(slot, receiver.id, start, n <= 3 ? approvalRetrySec : keepTryingRetrySec,
                        false, status);
}

void AppModel::airplayPasswordPath(int slot, const AirPlayReceiver& receiver) {
    updateRow(slot, [](RowState& row) {
        row.airplayStatus = AirPlayStatus::of(AP::passwordRequired);
        row.connected = false;
    });
    const bool stored = airplayPasswords_->password(receiver.id).has_value();
    const std::string route = airplayRoute(receiver.id).value_or(AirPlaySender::nativeRoute);
    if (stored && route == AirPlaySender::nativeRoute) {
        settings_.setAirplayRoute(std::string(AirPlaySender::compatRoute), receiver.id);
        stopAirPlaySender(slot);
        reconcileAirPlaySenders();
        return;
    }
    if (stored) settings_.setAirplayRoute(std::nullopt, receiver.id);
    std::set<int> given = exhausted();
    given.insert(slot);
    exhausted.set(std::move(given));
    if (!rows()[slot].passwordOffered) {
        updateRow(slot, [](RowState& row) { row.passwordOffered = true; });
        beginPassword(slot);
    }
}

void AppModel::airplayClockPath(int slot, const AirPlayReceiver& receiver, uint64_t start) {
    std::map<int, int> unshared = unsharedTries();
    const int k = unshared.contains(slot) ? unshared[slot] : 0;
    unshared[slot] = k + 1;
    unsharedTries.set(unshared);
    if (k == 0 && airplayClock().isRunning()) {
        airplayRetryLadder(slot, receiver, start);
        return;
    }
    unshared[slot] = 0;
    unsharedTries.set(std::move(unshared));
    recoverSharedClock();
}

}  // namespace ondrel
