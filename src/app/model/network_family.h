#pragma once
// What the network families (AirPlay, Cast) share. One reconcile: while the family may send,
// every enabled row whose device is discovered and resolved has one sender, started for that
// very device; every other sender stops; and a row still waiting for its sender is stamped with
// the moment it began to wait, so that the telemetry can call it stalled. And the row of a
// stopped sender, and the devices no row plays yet.
//
// Main thread only, like the model.

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app_model.h"
#include "platform/clock/clock.h"

namespace ondrel {

template <typename Device>
struct SenderFamily {
    // The row's device id in this family (`RowState::airplayID` or `RowState::castID`).
    std::optional<std::string> RowState::*deviceID = nullptr;
    // The family's discovered devices, in the browser's order.
    std::function<const std::vector<Device>&()> discovered;
    // The device each running sender was started for, by slot.
    std::function<const std::map<int, std::string>&()> senderKeys;
    // A slot left without a sender on purpose (given up on, or held) is not started.
    std::function<bool(int slot)> isHeld;
    // The family's own conditions for stamping a row that waits for its sender.
    std::function<bool(int slot, const RowState& row)> stampsWaiting;
    std::function<void(int slot)> stop;
    std::function<void(int slot, const Device& device)> start;
};

template <typename Device>
void reconcileSenders(AppModel& model, const SenderFamily<Device>& family) {
    std::map<int, Device> wanted;
    for (int slot = 0; slot < static_cast<int>(model.rows().size()); ++slot) {
        const RowState& row = model.rows()[slot];
        const std::optional<std::string>& id = row.*family.deviceID;
        if (row.disabled || row.heldAfterRestart || !id) continue;
        for (const Device& device : family.discovered()) {
            if (device.id != *id) continue;
            if (device.resolved()) wanted.emplace(slot, device);
            break;
        }
    }

    // A copy: stopping a sender edits the keys.
    const std::map<int, std::string> keys = family.senderKeys();
    for (const auto& [slot, deviceID] : keys) {
        auto want = wanted.find(slot);
        if (want == wanted.end() || want->second.id != deviceID) family.stop(slot);
    }

    for (const auto& [slot, device] : wanted) {
        if (family.senderKeys().contains(slot) || family.isHeld(slot)) continue;
        family.start(slot, device);
    }

    const double now = monotonicNow();
    for (int slot = 0; slot < static_cast<int>(model.rows().size()); ++slot) {
        const RowState& row = model.rows()[slot];
        if (!(row.*family.deviceID) || row.heldAfterRestart || model.isMissing(slot) ||
            family.senderKeys().contains(slot) || row.connectingSince ||
            !family.stampsWaiting(slot, row)) {
            continue;
        }
        model.updateRow(slot, [now](RowState& r) { r.connectingSince = now; });
    }
}

// Discovered devices that no row plays yet, in the browser's order.
template <typename Device>
std::vector<Device> unplayedDevices(const std::vector<Device>& discovered,
                                    const std::vector<RowState>& rows,
                                    std::optional<std::string> RowState::*deviceID) {
    std::vector<Device> free;
    for (const Device& device : discovered) {
        const bool used = std::any_of(rows.begin(), rows.end(), [&](const RowState& row) {
            return row.*deviceID == device.id;
        });
        if (!used) free.push_back(device);
    }
    return free;
}

// The row of a stopped sender: not connected, no status, not waiting, no stream latency (the
// delays are planned again when it had one). A slot that holds another family's row, or none,
// is left alone.
template <typename Status>
void clearStoppedSender(AppModel& model, int slot, std::optional<std::string> RowState::*deviceID,
                        std::optional<Status> RowState::*status) {
    if (slot < 0 || slot >= static_cast<int>(model.rows().size())) return;
    const RowState* row = &model.rows()[slot];
    if (!(row->*deviceID)) return;
    const bool hadLatency = row->streamLatencyMs != 0;
    model.updateRow(slot, [status](RowState& r) {
        r.connected = false;
        (r.*status).reset();
        r.connectingSince.reset();
        r.connectStalled = false;
        r.streamLatencyMs = 0;
    });
    if (hadLatency) model.pushDelays();
}

}  // namespace ondrel
