// The model's Cast outputs: offering and adding devices, one sender per playable row while
// sending (the sync sender unless the device cannot run its receiver), what each sender's
// reports do to its row, the retries, the firewall notice and the user's reconnect.
//
// A sender is known by its identity: a slot that is stopped and started again, even for the
// same device, holds a new object, and every report and delayed retry of the old one then finds
// another object in the slot and does nothing.

#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/model/row_hues.h"
#include "core/engine/multi_output_engine.h"
#include "core/system/localized_text.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

namespace {

using CS = CastSenderStatus::Kind;

constexpr int kCastRetries = 3;

}  // namespace

// ---- devices and rows ---------------------------------------------------------------------

void AppModel::onCastDevices(const std::vector<CastDevice>& devices) {
    castDevices.set(devices);
    if (isRunning()) reconcileCastSenders();
}

std::vector<CastDevice> AppModel::availableCastDevices() const {
    std::vector<CastDevice> free;
    for (const CastDevice& device : castDevices()) {
        const bool used = std::any_of(rows().begin(), rows().end(),
                                      [&](const RowState& row) { return row.castID == device.id; });
        if (!used) free.push_back(device);
    }
    return free;
}

void AppModel::addCastOutput(const CastDevice& device) {
    if (regularRowCount() >= maxRegularRows) return;
    RowState row;
    row.castID = device.id;
    row.castName = device.name;
    row.bornAt = monotonicNow();
    addNetworkRow(std::move(row), *Settings::memoryKey(std::nullopt, std::nullopt, device.id),
                  &AppModel::reconcileCastSenders);
}

// ---- reconciling ----------------------------------------------------------------------------

void AppModel::reconcileCastSenders() {
    if (!isRunning()) {
        stopAllCast();
        return;
    }

    std::map<int, CastDevice> wanted;
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
        const RowState& row = rows()[slot];
        if (row.disabled || row.heldAfterRestart || !row.castID) continue;
        for (const CastDevice& device : castDevices()) {
            if (device.id != *row.castID) continue;
            if (device.resolved()) wanted.emplace(slot, device);
            break;
        }
    }

    const std::map<int, std::string> keys = castSenderKey();
    for (const auto& [slot, deviceID] : keys) {
        auto want = wanted.find(slot);
        if (want == wanted.end() || want->second.id != deviceID) stopCastSender(slot);
    }

    for (const auto& [slot, device] : wanted) {
        if (castSenderKey().contains(slot) || castHeld().contains(slot)) continue;
        startCastSender(slot, device);
    }

    const double now = monotonicNow();
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
        const RowState& row = rows()[slot];
        if (!row.castID || row.heldAfterRestart || row.disabled || isMissing(slot) ||
            castSenderKey().contains(slot) || row.connectingSince || castHeld().contains(slot)) {
            continue;
        }
        updateRow(slot, [now](RowState& r) { r.connectingSince = now; });
    }
}

// ---- one sender ------------------------------------------------------------------------------

void AppModel::startCastSender(int slot, const CastDevice& device) {
    const bool synced = !castSyncUnavailable().contains(device.id);
    CastRender render = gatedRender(slot);
    std::shared_ptr<CastOutputSender> sender;
    if (synced) {
        engine_->prepareAirPlaySlot(slot, CastSyncSender::streamSampleRate);
        sender = std::make_shared<CastSyncSender>(device, std::move(render), castSyncOptions_);
    } else {
        engine_->prepareAirPlaySlot(slot, CastSender::streamSampleRate);
        sender = std::make_shared<CastSender>(device, std::move(render), castSenderOptions_);
    }

    Weak weak = self_;
    std::weak_ptr<CastOutputSender> weakSender = sender;
    sender->onLatency = [weak, weakSender, slot](double latencyMs) {
        auto model = weak.lock();
        auto self = weakSender.lock();
        if (!model || !self || !(*model)->isCurrentCastSender(slot, self.get())) return;
        (*model)->onCastLatency(slot, latencyMs);
    };
    sender->onStatus = [weak, weakSender, slot, synced, device](const CastSenderStatus& status) {
        auto model = weak.lock();
        auto self = weakSender.lock();
        if (!model || !self || !(*model)->isCurrentCastSender(slot, self.get())) return;
        (*model)->onCastStatus(slot, self, synced, device, status);
    };

    std::map<int, std::shared_ptr<CastOutputSender>> senders = castSenders();
    senders[slot] = sender;
    castSenders.set(std::move(senders));
    std::map<int, std::string> keys = castSenderKey();
    keys[slot] = device.id;
    castSenderKey.set(std::move(keys));
    const double now = monotonicNow();
    updateRow(slot, [now](RowState& row) {
        row.connectingSince = now;
        row.connectStalled = false;
    });
    if (currentTrack()) sender->send(*currentTrack());
    sender->start();
}

void AppModel::stopCastSender(int slot) {
    if (auto found = castSenders().find(slot); found != castSenders().end()) {
        std::shared_ptr<CastOutputSender> sender = found->second;
        std::map<int, std::shared_ptr<CastOutputSender>> senders = castSenders();
        senders.erase(slot);
        castSenders.set(std::move(senders));
        sender->stop();
        retire(std::move(sender));
        // A retry waiting for the sender just stopped has nothing left to retry, and must not
        // keep the next sender of the slot from scheduling its own.
        std::set<int> pending = retryPending();
        pending.erase(slot);
        retryPending.set(std::move(pending));
    }
    if (castSenderKey().contains(slot)) {
        std::map<int, std::string> keys = castSenderKey();
        keys.erase(slot);
        castSenderKey.set(std::move(keys));
    }

    const RowState* row = rowAt(slot);
    if (!row || !row->isCast()) return;
    const bool hadLatency = row->streamLatencyMs != 0;
    updateRow(slot, [](RowState& r) {
        r.connected = false;
        r.castStatus.reset();
        r.connectingSince.reset();
        r.connectStalled = false;
        r.streamLatencyMs = 0;
    });
    if (hadLatency) pushDelays();
}

void AppModel::stopAllCast() {
    std::vector<int> slots;
    for (const auto& entry : castSenders()) slots.push_back(entry.first);
    for (int slot : slots) stopCastSender(slot);
}

bool AppModel::isCurrentCastSender(int slot, const CastOutputSender* sender) const {
    if (!validSlot(slot)) return false;
    auto found = castSenders().find(slot);
    return found != castSenders().end() && found->second.get() == sender;
}

// ---- what the senders report --------------------------------------------------------------

void AppModel::onCastLatency(int slot, double latencyMs) {
    if (!std::isfinite(latencyMs)) return;
    updateRow(slot, [latencyMs](RowState& row) { row.streamLatencyMs = latencyMs; });
    pushDelays();
}

void AppModel::onCastStatus(int slot, const std::shared_ptr<CastOutputSender>& sender, bool synced,
                            const CastDevice& device, const CastSenderStatus& status) {
    if (synced && status.kind == CS::failed && status.reason == CastSyncSender::unavailableReason) {
        std::set<std::string> unavailable = castSyncUnavailable();
        unavailable.insert(device.id);
        castSyncUnavailable.set(std::move(unavailable));
        stopCastSender(slot);
        reconcileCastSenders();
        return;
    }

    const CS kind = status.kind;
    const double now = monotonicNow();
    updateRow(slot, [&status, synced, kind, now](RowState& row) {
        row.castStatus = status;
        row.castSynced = synced;
        row.connected = kind == CS::streaming;
        switch (kind) {
            case CS::connecting:
            case CS::buffering:
                if (!row.connectingSince) row.connectingSince = now;
                break;
            case CS::streaming:
            case CS::unreachable:
            case CS::replaced:
                row.connectingSince.reset();
                row.connectStalled = false;
                break;
            default:
                break;
        }
    });
    switch (kind) {
        case CS::streaming: {
            std::map<int, int> tries = castTries();
            tries.erase(slot);
            castTries.set(std::move(tries));
            break;
        }
        case CS::unreachable:
        case CS::replaced: {
            std::set<int> held = castHeld();
            held.insert(slot);
            castHeld.set(std::move(held));
            break;
        }
        case CS::stopped:
        case CS::failed:
            castRetryLadder(slot, sender);
            break;
        default:
            break;
    }
}

void AppModel::castRetryLadder(int slot, const std::weak_ptr<CastOutputSender>& sender) {
    if (retryPending().contains(slot) || castHeld().contains(slot)) return;
    std::map<int, int> tries = castTries();
    const int n = (tries.contains(slot) ? tries[slot] : 0) + 1;
    tries[slot] = n;
    castTries.set(std::move(tries));
    // Beyond the third try the row keeps its last status until the user reconnects it.
    if (n > kCastRetries) return;
    std::set<int> pending = retryPending();
    pending.insert(slot);
    retryPending.set(std::move(pending));
    mainQueue().asyncAfter(retryDelaySec(n), weakly([slot, sender](AppModel& model) {
                               // A replaced sender's retry is no longer this slot's: a
                               // later one may be pending for the new sender.
                               std::shared_ptr<CastOutputSender> self = sender.lock();
                               if (!self || !model.isCurrentCastSender(slot, self.get())) return;
                               std::set<int> waiting = model.retryPending();
                               waiting.erase(slot);
                               model.retryPending.set(std::move(waiting));
                               if (!model.isRunning()) return;
                               model.stopCastSender(slot);
                               model.reconcileCastSenders();
                           }));
}

void AppModel::reconnectCast(int slot) {
    const RowState* row = rowAt(slot);
    if (!row || !row->isCast()) return;
    const std::string deviceID = *row->castID;
    std::set<int> held = castHeld();
    held.erase(slot);
    castHeld.set(std::move(held));
    std::map<int, int> tries = castTries();
    tries.erase(slot);
    castTries.set(std::move(tries));
    std::set<std::string> unavailable = castSyncUnavailable();
    unavailable.erase(deviceID);
    castSyncUnavailable.set(std::move(unavailable));
    stopCastSender(slot);
    castBrowser_->retryUnresolved();
    reconcileCastSenders();
}

void AppModel::rebuildCastSenders(int removedSlot) {
    std::vector<int> slots;
    for (const auto& entry : castSenders()) {
        if (entry.first >= removedSlot) slots.push_back(entry.first);
    }
    for (int slot : slots) stopCastSender(slot);
    std::map<int, int> tries;
    for (const auto& [slot, count] : castTries()) {
        if (slot < removedSlot) tries[slot] = count;
        if (slot > removedSlot) tries[slot - 1] = count;
    }
    castTries.set(std::move(tries));
    std::set<int> held;
    for (int slot : castHeld()) {
        if (slot < removedSlot) held.insert(slot);
        if (slot > removedSlot) held.insert(slot - 1);
    }
    castHeld.set(std::move(held));
    reconcileCastSenders();
}

// ---- the firewall notice ----------------------------------------------------------------------

std::optional<Notice> AppModel::castFirewallNotice() const {
    return castFirewallNotice(noticeSlots("cast-firewall"));
}

std::optional<Notice> AppModel::castFirewallNotice(const std::vector<int>& slots) const {
    std::vector<std::string> names;
    for (int slot : slots) names.push_back(rowName(slot, false));
    const std::optional<std::string> who = noticeWho(names);
    if (!who) return std::nullopt;
    Notice n;
    n.id = "cast-firewall";
    n.title = trFormat("The firewall blocks %@", {*who});
    n.line = tr("A Cast TV fetches the sound from this Mac, and the macOS firewall turns it away.");
    n.why =
        tr("In System Settings → Network → Firewall → Options, set Ondrel to “Allow incoming "
           "connections”, then press Try again.");
    n.primary = tr("Open Firewall settings");
    n.secondary = tr("Try again");
    n.tone = Notice::Tone::fault;
    return n;
}

}  // namespace ondrel
