#include "app/model/cast_rows.h"

#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/model/network_family.h"
#include "core/engine/multi_output_engine.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

namespace {

using CS = CastSenderStatus::Kind;

constexpr int kCastRetries = 3;

}  // namespace

CastRows::CastRows(AppModel& model, CastSender::Options senderOptions,
                   CastSyncSender::Options syncOptions)
    : model_(model),
      senderOptions_(std::move(senderOptions)),
      syncOptions_(std::move(syncOptions)) {}

// ---- devices and rows ---------------------------------------------------------------------

void CastRows::onDevices(const std::vector<CastDevice>& devices) {
    model_.castDevices.set(devices);
    if (model_.isRunning()) reconcile();
}

std::vector<CastDevice> CastRows::available() const {
    return unplayedDevices(model_.castDevices(), model_.rows(), &RowState::castID);
}

void CastRows::add(const CastDevice& device) {
    if (model_.regularRowCount() >= AppModel::maxRegularRows) return;
    RowState row;
    row.castID = device.id;
    row.castName = device.name;
    row.bornAt = monotonicNow();
    model_.addNetworkRow(std::move(row),
                         *Settings::memoryKey(std::nullopt, std::nullopt, device.id),
                         &AppModel::reconcileCastSenders);
}

// ---- sending on and off -------------------------------------------------------------------

void CastRows::sendingStarted() {
    tries_.clear();
    held_.clear();
}

void CastRows::sendingStopped() {
    stopAll();
}

void CastRows::shutDown() {
    for (auto& entry : model_.castSenders.mutableValue()) {
        entry.second->onStatus = nullptr;
        entry.second->onLatency = nullptr;
        entry.second->stop();
    }
    model_.castSenders.mutableValue().clear();
}

// ---- reconciling ----------------------------------------------------------------------------

void CastRows::reconcile() {
    if (!model_.isRunning()) {
        stopAll();
        return;
    }
    SenderFamily<CastDevice> family;
    family.deviceID = &RowState::castID;
    family.discovered = [this]() -> const std::vector<CastDevice>& { return model_.castDevices(); };
    family.senderKeys = [this]() -> const std::map<int, std::string>& {
        return model_.castSenderKey();
    };
    family.isHeld = [this](int slot) { return held_.contains(slot); };
    family.stampsWaiting = [this](int slot, const RowState& row) {
        return !row.disabled && !held_.contains(slot);
    };
    family.stop = [this](int slot) { stop(slot); };
    family.start = [this](int slot, const CastDevice& device) { start(slot, device); };
    reconcileSenders(model_, family);
}

// ---- one sender ------------------------------------------------------------------------------

void CastRows::start(int slot, const CastDevice& device) {
    const bool synced = !model_.castSyncUnavailable().contains(device.id);
    CastRender render = model_.gatedRender(slot);
    std::shared_ptr<CastOutputSender> sender;
    if (synced) {
        model_.engine_->prepareNetworkSlot(slot, CastSyncSender::streamSampleRate);
        sender = std::make_shared<CastSyncSender>(device, std::move(render), syncOptions_);
    } else {
        model_.engine_->prepareNetworkSlot(slot, CastSender::streamSampleRate);
        sender = std::make_shared<CastSender>(device, std::move(render), senderOptions_);
    }

    AppModel::Weak weak = model_.self_;
    std::weak_ptr<CastOutputSender> weakSender = sender;
    sender->onLatency = [weak, weakSender, slot](double latencyMs) {
        auto model = weak.lock();
        auto self = weakSender.lock();
        if (!model || !self) return;
        CastRows& rows = *(*model)->castRows_;
        if (rows.isCurrent(slot, self.get())) rows.onLatency(slot, latencyMs);
    };
    sender->onStatus = [weak, weakSender, slot, synced, device](const CastSenderStatus& status) {
        auto model = weak.lock();
        auto self = weakSender.lock();
        if (!model || !self) return;
        CastRows& rows = *(*model)->castRows_;
        if (rows.isCurrent(slot, self.get())) rows.onStatus(slot, self, synced, device, status);
    };

    model_.castSenders.edit([&](auto& senders) { senders[slot] = sender; });
    model_.castSenderKey.edit([&](auto& keys) { keys[slot] = device.id; });
    const double now = monotonicNow();
    model_.updateRow(slot, [now](RowState& row) {
        row.connectingSince = now;
        row.connectStalled = false;
    });
    if (model_.currentTrack()) sender->send(*model_.currentTrack());
    sender->start();
}

void CastRows::stop(int slot) {
    if (auto found = model_.castSenders().find(slot); found != model_.castSenders().end()) {
        std::shared_ptr<CastOutputSender> sender = found->second;
        model_.castSenders.edit([slot](auto& senders) { senders.erase(slot); });
        sender->stop();
        AppModel::retire(std::move(sender));
        // A retry waiting for the sender just stopped has nothing left to retry, and must not
        // keep the next sender of the slot from scheduling its own.
        retryPending_.erase(slot);
    }
    model_.castSenderKey.edit([slot](auto& keys) { keys.erase(slot); });
    clearStoppedSender(model_, slot, &RowState::castID, &RowState::castStatus);
}

void CastRows::stopAll() {
    std::vector<int> slots;
    for (const auto& entry : model_.castSenders()) slots.push_back(entry.first);
    for (int slot : slots) stop(slot);
}

bool CastRows::isCurrent(int slot, const CastOutputSender* sender) const {
    if (!model_.validSlot(slot)) return false;
    auto found = model_.castSenders().find(slot);
    return found != model_.castSenders().end() && found->second.get() == sender;
}

// ---- what the senders report --------------------------------------------------------------

void CastRows::onLatency(int slot, double latencyMs) {
    if (!std::isfinite(latencyMs)) return;
    model_.updateRow(slot, [latencyMs](RowState& row) { row.streamLatencyMs = latencyMs; });
    model_.pushDelays();
}

void CastRows::onStatus(int slot, const std::shared_ptr<CastOutputSender>& sender, bool synced,
                        const CastDevice& device, const CastSenderStatus& status) {
    if (synced && status.kind == CS::failed && status.reason == CastSyncSender::unavailableReason) {
        model_.castSyncUnavailable.edit([&](auto& ids) { ids.insert(device.id); });
        stop(slot);
        reconcile();
        return;
    }

    const CS kind = status.kind;
    const double now = monotonicNow();
    model_.updateRow(slot, [&status, synced, kind, now](RowState& row) {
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
        case CS::streaming:
            tries_.erase(slot);
            break;
        case CS::unreachable:
        case CS::replaced:
            held_.insert(slot);
            break;
        case CS::stopped:
        case CS::failed:
            retryLadder(slot, sender);
            break;
        default:
            break;
    }
}

void CastRows::retryLadder(int slot, const std::weak_ptr<CastOutputSender>& sender) {
    if (retryPending_.contains(slot) || held_.contains(slot)) return;
    const int n = tries_.bump(slot);
    // Beyond the third try the row keeps its last status until the user reconnects it.
    if (n > kCastRetries) return;
    retryPending_.insert(slot);
    mainQueue().asyncAfter(AppModel::retryDelaySec(n),
                           model_.weakly([slot, sender](AppModel& model) {
                               CastRows& rows = *model.castRows_;
                               // A replaced sender's retry is no longer this slot's: a later one
                               // may be pending for the new sender.
                               std::shared_ptr<CastOutputSender> self = sender.lock();
                               if (!self || !rows.isCurrent(slot, self.get())) return;
                               rows.retryPending_.erase(slot);
                               if (!model.isRunning()) return;
                               rows.stop(slot);
                               rows.reconcile();
                           }));
}

void CastRows::reconnect(int slot) {
    const RowState* row = model_.rowAt(slot);
    if (!row || !row->isCast()) return;
    const std::string deviceID = *row->castID;
    held_.erase(slot);
    tries_.erase(slot);
    model_.castSyncUnavailable.edit([&](auto& ids) { ids.erase(deviceID); });
    stop(slot);
    model_.castBrowser_->retryUnresolved();
    reconcile();
}

void CastRows::release(int slot) {
    held_.erase(slot);
}

void CastRows::forgetPendingFrom(int removedSlot) {
    retryPending_.keepBelow(removedSlot);
}

void CastRows::rebuild(int removedSlot) {
    std::vector<int> slots;
    for (const auto& entry : model_.castSenders()) {
        if (entry.first >= removedSlot) slots.push_back(entry.first);
    }
    for (int slot : slots) stop(slot);
    tries_.closeGap(removedSlot);
    held_.closeGap(removedSlot);
    reconcile();
}

}  // namespace ondrel
