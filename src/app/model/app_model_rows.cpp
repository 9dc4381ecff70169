// The model's rows: loading, pushing to the engine, the delay plan, the row list's shape and
// persistence, adding, removing, undoing and ordering, and each row's controls.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/model/airplay_rows.h"
#include "app/model/app_model.h"
#include "app/model/cast_rows.h"
#include "app/model/guest_rows.h"
#include "app/model/row_hues.h"
#include "core/calibration/reported_latency.h"
#include "core/engine/delay_plan.h"
#include "core/engine/multi_output_engine.h"
#include "core/guests/guest_sender.h"
#include "core/settings/eq_preset.h"
#include "platform/clock/clock.h"
#include "remotekit/stage/room_layout.h"

namespace ondrel {

namespace {

constexpr double kDelayLimitMs = 5000;
constexpr double kLatencyUpperMs = 1500;
constexpr double kNetworkLatencyLowerMs = -500;

double clampFinite(double value, double lower, double upper) {
    if (!std::isfinite(value)) return lower > 0 || upper < 0 ? lower : 0.0;
    return std::clamp(value, lower, upper);
}

int clampOrder(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, -1'000'000, 1'000'000));
}

}  // namespace

void AppModel::updateRow(int slot, const std::function<void(RowState&)>& edit) {
    if (!validSlot(slot)) return;
    RowState row = rows()[slot];
    edit(row);
    if (row == rows()[slot]) return;
    rows.mutableValue()[slot] = std::move(row);
    rows.changed();
}

void AppModel::pushToRemotes() {
    if (seams_.pushToRemotes) seams_.pushToRemotes();
}

RowState AppModel::loadRow(int slot, int count) const {
    const OutputSettings s = settings_.loadOutput(slot);
    RowState row;
    row.delayMs = clampFinite(s.delayMs, -kDelayLimitMs, kDelayLimitMs);
    row.deviceUID = s.deviceUID;
    row.deviceName = s.deviceName;
    row.airplayID = s.airplayID;
    row.airplayName = s.airplayName;
    row.castID = s.castID;
    row.castName = s.castName;
    row.volume = clampFinite(s.volume, 0, 1);
    row.muted = s.muted;
    row.disabled = s.disabled;
    row.eq = s.eq;
    row.collapsed = s.collapsed || s.disabled;
    const double lower = (s.airplayID || s.castID) ? kNetworkLatencyLowerMs : 0.0;
    row.measuredLatencyMs = clampFinite(s.measuredLatencyMs, lower, kLatencyUpperMs);
    row.latencySource = latencySourceFromRawValue(s.latencySource).value_or(LatencySource::none);
    if (row.measuredLatencyMs == 0) row.latencySource = LatencySource::none;
    if (auto key = Settings::memoryKey(s.deviceUID, s.airplayID, s.castID)) {
        row.customName = settings_.customName(*key);
    }
    row.order = s.order ? clampOrder(*s.order) : slot;
    row.hue = s.hue ? RowHues::storedHue(*s.hue) : RowHues::legacyHue(slot, count);
    row.place = s.place ? *s.place : defaultPlace(row);
    return row;
}

void AppModel::normaliseOrder() {
    const std::vector<RowState>& current = rows();
    std::vector<int> slots(current.size());
    std::iota(slots.begin(), slots.end(), 0);
    std::stable_sort(slots.begin(), slots.end(),
                     [&](int a, int b) { return current[a].order < current[b].order; });
    for (int k = 0; k < static_cast<int>(slots.size()); ++k) {
        updateRow(slots[k], [k](RowState& row) { row.order = k; });
    }
}

void AppModel::pushRow(int slot) {
    if (!validSlot(slot)) return;
    updateRow(slot, [](RowState& row) { row.failedToOpen = false; });
    const RowState& row = rows()[slot];
    std::optional<std::string> uid;
    if (!row.disabled && row.isLocal()) uid = row.deviceUID;
    if (!row.disabled && row.isAirPlay()) uid = airplayRows_->sinkDevice(slot);
    try {
        engine_->setOutputDevice(slot, uid);
    } catch (const std::exception&) {
        // Open failures come back through the engine's slot callbacks.
    }
    engine_->setVolume(slot, row.volume);
    engine_->setMuted(slot, row.disabled || row.muted);
    engine_->setEQ(slot, row.eq);
}

void AppModel::seedReportedLatency(int slot) {
    const RowState* row = rowAt(slot);
    if (!row || !row->isLocal()) return;
    std::optional<double> reported;
    if (auto found = device(row->deviceUID)) reported = AudioDevices::reportedLatencyMs(found->id);
    const std::optional<double> seeded = ReportedLatency::seeded(
        reported, row->measuredLatencyMs, row->latencySource == LatencySource::reported,
        measuredByPerson(row->latencySource), row->delayMs);
    if (!seeded) return;
    const double value = *seeded;
    updateRow(slot, [value](RowState& r) {
        r.measuredLatencyMs = value;
        r.latencySource = value > 0 ? LatencySource::reported : LatencySource::none;
    });
    pushDelays();
}

std::optional<AudioDevice> AppModel::device(const std::optional<std::string>& uid) const {
    if (!uid) return std::nullopt;
    for (const AudioDevice& d : outputDevices()) {
        if (d.uid == *uid) return d;
    }
    return std::nullopt;
}

void AppModel::pushDelays() {
    const std::vector<RowState>& current = rows();
    std::vector<bool> counted;
    std::vector<double> latencies, offsets;
    for (const RowState& row : current) {
        const bool isCounted = row.isAssigned() && !row.disabled;
        counted.push_back(isCounted);
        latencies.push_back(row.streamLatencyMs + row.measuredLatencyMs + row.engineLateMs +
                            RoomLayout::flightMs(row.place, isCounted, room()));
        offsets.push_back(row.delayMs);
    }
    const DelayPlan::GroupPlan plan = DelayPlan::plan(offsets, latencies, counted, playbackMode(),
                                                      syncSlowSpeakers(), lastFast());
    lastFast.set(plan.fast);
    engineDelays.set(plan.delays);
    std::vector<double> heard;
    for (size_t i = 0; i < std::min(plan.delays.size(), latencies.size()); ++i) {
        heard.push_back(plan.delays[i] + latencies[i]);
    }
    heardMs.set(std::move(heard));
    // The plan counted each slot's lateness in its latency; the engine takes the lateness back
    // out of the delay by itself when it grows before the next plan.
    for (size_t s = 0; s < plan.delays.size(); ++s) {
        const double late = s < current.size() ? current[s].engineLateMs : 0.0;
        engine_->setPlannedDelayMs(static_cast<int>(s), plan.delays[s], late);
    }
    pushMix();
}

// ---- the row list -------------------------------------------------------------------------

int AppModel::insertRegularRow(RowState row) {
    int slot = static_cast<int>(rows().size());
    for (int i = 0; i < static_cast<int>(rows().size()); ++i) {
        if (rows()[i].isGuest()) {
            slot = i;
            break;
        }
    }
    if (eqTarget() && eqTarget()->isRow() && eqTarget()->slot >= slot) {
        eqTarget.set(EQTarget::row(eqTarget()->slot + 1));
    }
    std::vector<RowState> next = rows();
    next.insert(next.begin() + slot, std::move(row));
    setRows(std::move(next));
    rebindGuests(true);
    return slot;
}

void AppModel::setPreSolo(std::optional<std::map<RowID, bool>> snapshot) {
    const bool ended = preSolo().has_value() && !snapshot.has_value();
    preSolo.set(std::move(snapshot));
    if (ended) {
        for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) persist(slot);
    }
}

void AppModel::endSolo() {
    if (!preSolo()) return;
    const std::map<RowID, bool> saved = *preSolo();
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
        auto it = saved.find(rows()[slot].id);
        if (it != saved.end()) setMutedWithoutRemembering(slot, it->second);
    }
    setPreSolo(std::nullopt);
}

void AppModel::removeRow(int slot) {
    if (!validSlot(slot)) return;
    const RowState removed = rows()[slot];
    if (!removed.isGuest() && regularRowCount() < 2) return;

    if (eqTarget() && eqTarget()->isRow()) {
        if (eqTarget()->slot == slot) {
            eqTarget.set(std::nullopt);
        } else if (eqTarget()->slot > slot) {
            eqTarget.set(EQTarget::row(eqTarget()->slot - 1));
        }
    }
    if (std::shared_ptr<Calibration> running = calibrator()) {
        if (running->rowID() == removed.id || running->referenceID() == removed.id) {
            running->cancel();
            calibrator.set(nullptr);
        }
    }
    endSolo();
    endPromptsOf(removed);
    guestRows_->leaving(removed);

    std::vector<RowState> next = rows();
    next.erase(next.begin() + slot);
    setRows(std::move(next));
    normaliseOrder();
    const int count = static_cast<int>(rows().size());
    for (int i = 0; i < count; ++i) persist(i);
    for (int i = slot; i < count; ++i) pushRow(i);
    for (int s = count; s < maxRows; ++s) {
        try {
            engine_->setOutputDevice(s, std::nullopt);
        } catch (const std::exception&) {
        }
    }
    pushDelays();
    refreshLatencyWatches();
    settings_.setOutputCount(regularRowCount());

    airplayRows_->forgetPendingFrom(slot);
    castRows_->forgetPendingFrom(slot);
    if (isRunning()) {
        rebuildAirPlaySenders(slot);
        rebuildCastSenders(slot);
    }
    rebindGuests(false);
    pushToRemotes();
}

void AppModel::persist(int slot) {
    const RowState* row = rowAt(slot);
    if (!row || row->isGuest()) return;
    bool muted = row->muted;
    if (preSolo() && preSolo()->contains(row->id)) {
        muted = preSolo()->at(row->id);
    } else if (forcedMutes() && forcedMutes()->contains(row->id)) {
        muted = forcedMutes()->at(row->id);
    }
    OutputSettings s;
    s.deviceUID = row->deviceUID;
    s.deviceName = row->deviceName;
    s.delayMs = row->delayMs;
    s.volume = row->volume;
    s.muted = muted;
    s.airplayID = row->airplayID;
    s.airplayName = row->airplayName;
    s.castID = row->castID;
    s.castName = row->castName;
    s.collapsed = row->collapsed;
    s.disabled = row->disabled;
    s.order = row->order;
    s.hue = row->hue;
    s.measuredLatencyMs = row->measuredLatencyMs;
    s.latencySource = rawValue(row->latencySource);
    s.eq = row->eq;
    s.place = row->place;
    settings_.saveOutput(slot, s);

    if (auto key = Settings::memoryKey(row->deviceUID, row->airplayID, row->castID)) {
        RememberedOutput remembered;
        remembered.delayMs = row->delayMs;
        remembered.volume = row->volume;
        remembered.muted = muted;
        remembered.eq = row->eq;
        remembered.measuredLatencyMs = row->measuredLatencyMs;
        remembered.latencySource = rawValue(row->latencySource);
        remembered.place = row->place;
        settings_.rememberOutput(remembered, *key);
    }
}

bool AppModel::canRemove(int slot) const {
    const RowState* row = rowAt(slot);
    if (!row) return false;
    return row->isGuest() || regularRowCount() > 1;
}

bool AppModel::isMissing(int slot) const {
    const RowState* row = rowAt(slot);
    if (!row) return false;
    if (row->isAirPlay()) {
        return std::none_of(airplayReceivers().begin(), airplayReceivers().end(),
                            [&](const AirPlayReceiver& r) { return r.id == *row->airplayID; });
    }
    if (row->isCast()) {
        return std::none_of(castDevices().begin(), castDevices().end(),
                            [&](const CastDevice& d) { return d.id == *row->castID; });
    }
    if (row->isGuest() || !row->deviceUID) return false;
    return !device(row->deviceUID).has_value();
}

// ---- adding, removing, undoing and ordering -----------------------------------------------

std::vector<ShownRow> AppModel::displayRows() const {
    std::vector<int> slots(rows().size());
    std::iota(slots.begin(), slots.end(), 0);
    std::stable_sort(slots.begin(), slots.end(),
                     [&](int a, int b) { return rows()[a].order < rows()[b].order; });
    std::vector<ShownRow> shown;
    for (int slot : slots) shown.push_back({slot, rows()[slot]});
    return shown;
}

void AppModel::addOutput(const std::optional<std::string>& uid) {
    if (regularRowCount() >= maxRegularRows) return;
    if (uid) {
        // The capture driver would feed the capture back into itself.
        if (AudioDevices::namesCaptureDriver(*uid)) return;
        if (auto found = AudioDevices::find(*uid); found && AudioDevices::isCaptureDevice(*found)) {
            return;
        }
        // One output, one row: a second row on the same device would double it.
        for (const RowState& row : rows()) {
            if (row.deviceUID == uid) return;
        }
    }

    RowState row;
    row.deviceUID = uid;
    if (auto found = device(uid)) row.deviceName = found->name;
    row.bornAt = monotonicNow();
    if (auto key = Settings::memoryKey(uid, std::nullopt, std::nullopt)) {
        if (auto remembered = settings_.rememberedOutput(*key)) {
            row.delayMs = clampFinite(remembered->delayMs, -kDelayLimitMs, kDelayLimitMs);
            row.volume = clampFinite(remembered->volume, 0, 1);
            row.muted = remembered->muted;
            row.eq = remembered->eq;
            auto source = latencySourceFromRawValue(remembered->latencySource);
            if (source && measuredByPerson(*source)) {
                row.measuredLatencyMs =
                    clampFinite(remembered->measuredLatencyMs, 0, kLatencyUpperMs);
                row.latencySource = *source;
            }
            row.place = remembered->place ? *remembered->place : defaultPlace(row);
        } else {
            row.place = defaultPlace(row);
        }
        row.customName = settings_.customName(*key);
    }
    row.order = static_cast<int>(rows().size());
    std::vector<int> hues;
    for (const RowState& r : rows()) hues.push_back(r.hue);
    row.hue = RowHues::nextHue(hues);

    const int slot = insertRegularRow(std::move(row));
    endSolo();
    settings_.setOutputCount(regularRowCount());
    pushRow(slot);
    seedReportedLatency(slot);
    persist(slot);
    pushDelays();
    refreshLatencyWatches();
    placeNewRows();
    pushToRemotes();
}

void AppModel::removeOutput(int slot) {
    if (!canRemove(slot)) return;
    // A calibration of the row ends first, so that undo brings the row back as it was before
    // the calibration, not with a candidate still applied.
    if (std::shared_ptr<Calibration> running = calibrator()) {
        if (running->rowID() == rows()[slot].id || running->referenceID() == rows()[slot].id) {
            running->cancel();
            calibrator.set(nullptr);
        }
    }
    const RowState& row = rows()[slot];
    if (row.isGuest()) {
        guestServer().remove(*row.guestID);
    } else {
        lastRemoved.set(RemovedOutput{RowID::make(), rowName(slot, false), row});
    }
    removeRow(slot);
}

bool AppModel::canUndoRemove() const {
    if (!lastRemoved() || regularRowCount() >= maxRegularRows) return false;
    const RowState& old = lastRemoved()->row;
    for (const RowState& row : rows()) {
        if (old.airplayID) {
            if (row.airplayID == old.airplayID) return false;
        } else if (old.castID) {
            if (row.castID == old.castID) return false;
        } else if (old.deviceUID && row.deviceUID == old.deviceUID) {
            return false;
        }
    }
    return true;
}

void AppModel::undoRemove() {
    if (!canUndoRemove()) return;
    const RemovedOutput record = *lastRemoved();
    lastRemoved.set(std::nullopt);

    const RowState& old = record.row;
    RowState row;
    row.bornAt = monotonicNow();
    row.deviceUID = old.deviceUID;
    row.deviceName = old.deviceName;
    row.airplayID = old.airplayID;
    row.airplayName = old.airplayName;
    row.castID = old.castID;
    row.castName = old.castName;
    row.delayMs = old.delayMs;
    row.volume = old.volume;
    row.muted = old.muted;
    row.eq = old.eq;
    row.measuredLatencyMs = old.measuredLatencyMs;
    row.latencySource = old.latencySource;
    row.place = old.place;
    row.customName = old.customName;
    row.hue = old.hue;
    row.disabled = old.disabled;
    row.collapsed = old.collapsed;
    row.order = old.order;
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
        updateRow(slot, [&](RowState& r) {
            if (r.order >= old.order) r.order += 1;
        });
    }
    const int slot = insertRegularRow(std::move(row));
    endSolo();
    normaliseOrder();
    settings_.setOutputCount(regularRowCount());
    const RowState& placed = rows()[slot];
    if (placed.isLocal()) {
        pushRow(slot);
        seedReportedLatency(slot);
    } else {
        engine_->setVolume(slot, placed.volume);
        engine_->setMuted(slot, placed.muted || placed.disabled);
        engine_->setEQ(slot, placed.eq);
    }
    for (int i = 0; i < static_cast<int>(rows().size()); ++i) persist(i);
    pushDelays();
    refreshLatencyWatches();
    if (isRunning()) reconcileNetworkSenders();
    pushToRemotes();
}

void AppModel::moveRow(int from, int to) {
    std::vector<int> order;
    for (const ShownRow& shown : displayRows()) order.push_back(shown.slot);
    const int count = static_cast<int>(order.size());
    if (from < 0 || to < 0 || from >= count || to >= count || from == to) return;
    const int moving = order[from];
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, moving);
    for (int i = 0; i < count; ++i) {
        const int slot = order[i];
        if (rows()[slot].order == i) continue;
        updateRow(slot, [i](RowState& row) { row.order = i; });
        persist(slot);
    }
    pushToRemotes();
}

void AppModel::moveRow(RowID dragging, RowID onto) {
    const std::vector<ShownRow> shown = displayRows();
    auto position = [&](RowID id) -> int {
        for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
            if (shown[i].row.id == id) return i;
        }
        return -1;
    };
    const int from = position(dragging);
    if (from < 0) return;
    const int to = position(onto);
    if (to < 0) return;
    moveRow(from, to);
}

// ---- held outputs and free devices --------------------------------------------------------

std::vector<int> AppModel::heldSlots() const {
    std::vector<int> held;
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
        if (rows()[slot].heldAfterRestart && !rows()[slot].disabled) held.push_back(slot);
    }
    return held;
}

void AppModel::reconnectHeld(int slot) {
    const RowState* row = rowAt(slot);
    if (!row || !row->heldAfterRestart) return;
    updateRow(slot, [](RowState& r) { r.heldAfterRestart = false; });
    reconcileNetworkSenders();
}

void AppModel::reconnectAllHeld() {
    for (int slot : heldSlots()) {
        updateRow(slot, [](RowState& r) { r.heldAfterRestart = false; });
    }
    reconcileNetworkSenders();
}

// A new AirPlay or Cast row: what was remembered under its memory key comes back, the row
// takes the least-used hue, and its family's senders are reconciled while sending.
void AppModel::addNetworkRow(RowState row, const std::string& key, void (AppModel::*reconcile)()) {
    if (std::optional<RememberedOutput> remembered = settings_.rememberedOutput(key)) {
        row.delayMs = clampFinite(remembered->delayMs, -kDelayLimitMs, kDelayLimitMs);
        row.volume =
            std::isfinite(remembered->volume) ? std::clamp(remembered->volume, 0.0, 1.0) : 1.0;
        row.muted = remembered->muted;
        row.eq = remembered->eq;
        const std::optional<LatencySource> source =
            latencySourceFromRawValue(remembered->latencySource);
        if (source && measuredByPerson(*source)) {
            row.measuredLatencyMs =
                clampFinite(remembered->measuredLatencyMs, kNetworkLatencyLowerMs, kLatencyUpperMs);
            row.latencySource = *source;
        }
        row.place = remembered->place ? *remembered->place : defaultPlace(row);
    } else {
        row.place = defaultPlace(row);
    }
    row.customName = settings_.customName(key);
    row.order = static_cast<int>(rows().size());
    std::vector<int> hues;
    for (const RowState& r : rows()) hues.push_back(r.hue);
    row.hue = RowHues::nextHue(hues);

    const int slot = insertRegularRow(std::move(row));
    endSolo();
    settings_.setOutputCount(regularRowCount());
    const RowState& placed = rows()[slot];
    engine_->setVolume(slot, placed.volume);
    engine_->setMuted(slot, placed.muted);
    engine_->setEQ(slot, placed.eq);
    persist(slot);
    pushDelays();
    if (isRunning()) (this->*reconcile)();
    placeNewRows();
    pushToRemotes();
}

std::vector<AudioDevice> AppModel::availableDevices() const {
    std::vector<AudioDevice> free;
    for (const AudioDevice& d : outputDevices()) {
        const bool used = std::any_of(rows().begin(), rows().end(),
                                      [&](const RowState& r) { return r.deviceUID == d.uid; });
        if (!used) free.push_back(d);
    }
    return free;
}

// ---- row controls -------------------------------------------------------------------------

void AppModel::setDelay(int slot, double delayMs) {
    if (!validSlot(slot) || !std::isfinite(delayMs)) return;
    const double value = std::clamp(delayMs, -kDelayLimitMs, kDelayLimitMs);
    updateRow(slot, [value](RowState& row) { row.delayMs = value; });
    pushDelays();
    persist(slot);
}

void AppModel::setShownDelay(int slot, double shownMs) {
    const RowState* row = rowAt(slot);
    if (!row || !std::isfinite(shownMs)) return;
    setDelay(slot, row->streamLatencyMs + row->measuredLatencyMs - shownMs);
}

double AppModel::engineDelayMs(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(engineDelays().size())) return 0;
    return engineDelays()[slot];
}

void AppModel::setMeasuredLatency(int slot, double latencyMs, LatencySource source) {
    const RowState* row = rowAt(slot);
    if (!row || !std::isfinite(latencyMs)) return;
    const double lower = row->isLocal() ? 0.0 : kNetworkLatencyLowerMs;
    const double value = std::min(std::max(latencyMs, lower), kLatencyUpperMs);
    updateRow(slot, [&](RowState& r) {
        r.measuredLatencyMs = value;
        r.latencySource = source;
    });
    pushDelays();
    persist(slot);
}

void AppModel::clearMeasuredLatency(int slot) {
    const RowState* row = rowAt(slot);
    if (!row) return;
    if (row->isGuest()) {
        updateRow(slot, [](RowState& r) {
            r.measuredLatencyMs = GuestSender::assumedPhoneOutputMs;
            r.latencySource = LatencySource::reported;
        });
        pushDelays();
        return;
    }
    updateRow(slot, [](RowState& r) {
        r.measuredLatencyMs = 0;
        r.latencySource = LatencySource::none;
    });
    seedReportedLatency(slot);
    pushDelays();
    persist(slot);
}

bool AppModel::hasMeasuredLatency(int slot) const {
    const RowState* row = rowAt(slot);
    if (!row || row->latencySource == LatencySource::none) return false;
    // A guest still on the figure it joined with has nothing to forget.
    return !(row->isGuest() && row->latencySource == LatencySource::reported &&
             row->measuredLatencyMs == GuestSender::assumedPhoneOutputMs);
}

void AppModel::setVolume(int slot, double volume) {
    if (!validSlot(slot) || !std::isfinite(volume)) return;
    const double value = std::clamp(volume, 0.0, 1.0);
    updateRow(slot, [value](RowState& row) { row.volume = value; });
    engine_->setVolume(slot, value);
    persist(slot);
}

void AppModel::applyMuted(int slot, bool muted) {
    updateRow(slot, [muted](RowState& row) { row.muted = muted; });
    engine_->setMuted(slot, muted);
    persist(slot);
}

void AppModel::setMuted(int slot, bool muted) {
    if (!validSlot(slot)) return;
    setPreSolo(std::nullopt);
    applyMuted(slot, muted);
}

void AppModel::toggleMuted(int slot) {
    if (const RowState* row = rowAt(slot)) setMuted(slot, !row->muted);
}

bool AppModel::isSoloed(int slot) const {
    const RowState* row = rowAt(slot);
    if (!row || row->muted) return false;
    for (int i = 0; i < static_cast<int>(rows().size()); ++i) {
        if (i != slot && !rows()[i].muted) return false;
    }
    return true;
}

void AppModel::toggleSolo(int slot) {
    if (!validSlot(slot)) return;
    const int count = static_cast<int>(rows().size());
    if (!isSoloed(slot)) {
        if (!preSolo()) {
            std::map<RowID, bool> snapshot;
            for (const RowState& row : rows()) snapshot[row.id] = row.muted;
            setPreSolo(std::move(snapshot));
        }
        for (int i = 0; i < count; ++i) {
            updateRow(i, [&](RowState& row) { row.muted = i != slot; });
            engine_->setMuted(i, i == slot ? rows()[i].disabled : true);
        }
        return;
    }
    if (preSolo()) {
        endSolo();
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (i == slot) continue;
        updateRow(i, [](RowState& row) { row.muted = false; });
        engine_->setMuted(i, rows()[i].disabled);
    }
    for (int i = 0; i < count; ++i) persist(i);
}

void AppModel::toggleDisabled(int slot) {
    if (!validSlot(slot)) return;
    const bool wasOff = rows()[slot].disabled;
    updateRow(slot, [wasOff](RowState& row) {
        row.disabled = !wasOff;
        row.collapsed = !wasOff;
    });
    pushRow(slot);
    pushDelays();
    persist(slot);
    if (isRunning()) {
        if (!wasOff) {
            stopAirPlaySender(slot);
            stopCastSender(slot);
        } else {
            castRows_->release(slot);
            updateRow(slot, [](RowState& row) { row.heldAfterRestart = false; });
        }
        reconcileNetworkSenders();
    }
    pushToRemotes();
}

// ---- forced mutes and calibration hooks ---------------------------------------------------

void AppModel::setMutedWithoutRemembering(int slot, bool muted) {
    if (!validSlot(slot)) return;
    updateRow(slot, [muted](RowState& row) { row.muted = muted; });
    engine_->setMuted(slot, muted || rows()[slot].disabled);
}

void AppModel::beginForcedMutes(const void* holder) {
    if (!forcedMutes()) {
        std::map<RowID, bool> snapshot;
        for (const RowState& row : rows()) snapshot[row.id] = row.muted;
        forcedMutes.set(std::move(snapshot));
    }
    forcedMuteHolders.edit([holder](auto& holders) { holders.insert(holder); });
}

void AppModel::endForcedMutes(const void* holder) {
    if (!forcedMuteHolders.edit([holder](auto& holders) { holders.erase(holder); })) return;
    if (!forcedMuteHolders().empty() || !forcedMutes()) return;
    const std::map<RowID, bool> saved = *forcedMutes();
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
        auto it = saved.find(rows()[slot].id);
        if (it != saved.end()) setMutedWithoutRemembering(slot, it->second);
    }
    forcedMutes.set(std::nullopt);
}

bool AppModel::isAudible(int slot) const {
    const RowState* row = rowAt(slot);
    if (!row || row->disabled || isMissing(slot)) return false;
    if (row->isAirPlay()) return row->airplayIs(AirPlayStatus::Kind::streaming);
    if (row->isCast()) return row->castIs(CastSenderStatus::Kind::streaming);
    if (row->isGuest()) return row->guestStatus == GuestSenderStatus::playing;
    if (row->deviceUID) return row->connected;
    return false;
}

bool AppModel::canCalibrate(int slot) const {
    if (!engine_->isRunning()) return false;
    const RowState* row = rowAt(slot);
    if (!row || row->disabled || !isAudible(slot)) return false;
    for (int i = 0; i < static_cast<int>(rows().size()); ++i) {
        if (i != slot && !rows()[i].muted && isAudible(i)) return true;
    }
    return false;
}

bool AppModel::showsMeasureHint(int slot) const {
    if (!isRunning()) return false;
    const RowState* row = rowAt(slot);
    if (!row || !row->measureHintDue) return false;
    const auto key = Settings::memoryKey(row->deviceUID, row->airplayID, row->castID);
    if (!key || settings_.measureHintDismissed(*key)) return false;
    const std::optional<AudioDevice> found = device(row->deviceUID);
    if (!found || found->transportLabel() != "Bluetooth") return false;
    if (!canCalibrate(slot)) return false;
    return row->latencySource == LatencySource::none ||
           row->latencySource == LatencySource::reported;
}

void AppModel::measureFromHint(int slot) {
    const RowState* row = rowAt(slot);
    if (!row) return;
    if (auto key = Settings::memoryKey(row->deviceUID, row->airplayID, row->castID)) {
        settings_.dismissMeasureHint(*key);
    }
    if (std::shared_ptr<Calibration> running = calibrator()) running->cancel();
    calibrator.set(seams_.makeCalibration ? seams_.makeCalibration(*this, slot) : nullptr);
}

double AppModel::reportedLatency(int slot) const {
    const RowState* row = rowAt(slot);
    if (!row || !row->deviceUID) return 0;
    const std::optional<AudioDevice> found = device(row->deviceUID);
    return found ? AudioDevices::reportedLatencyMs(found->id) : 0;
}

void AppModel::applyCalibration() {
    if (std::shared_ptr<Calibration> running = calibrator()) {
        if (running->isDone()) {
            running->apply();
        } else {
            running->cancel();
        }
    }
    calibrator.set(nullptr);
}

void AppModel::restartCalibration() {
    std::shared_ptr<Calibration> running = calibrator();
    if (!running) return;
    const std::optional<int> slot = running->slot();
    if (!slot || !validSlot(*slot)) return;
    const std::string method = running->method();
    running->cancel();
    std::shared_ptr<Calibration> next =
        seams_.makeCalibration ? seams_.makeCalibration(*this, *slot) : nullptr;
    if (next && next->method() != method) next->setMethod(method);
    calibrator.set(std::move(next));
}

// ---- equalisers ---------------------------------------------------------------------------

EQSettings AppModel::eq(const EQTarget& target) const {
    if (target.master) return masterEQ();
    if (const RowState* row = rowAt(target.slot)) return row->eq;
    return EQSettings::flat();
}

void AppModel::openEQ(const EQTarget& target) {
    if (target.isRow() && !validSlot(target.slot)) return;
    eqTarget.set(target);
}

void AppModel::setEQ(int slot, const EQSettings& value) {
    if (!validSlot(slot)) return;
    updateRow(slot, [&](RowState& row) { row.eq = value; });
    engine_->setEQ(slot, value);
    persist(slot);
}

void AppModel::toggleEQ(int slot) {
    const RowState* row = rowAt(slot);
    if (!row) return;
    EQSettings next = row->eq;
    next.enabled = !next.enabled;
    setEQ(slot, next);
}

std::optional<std::string> AppModel::matchedEQPreset(int slot) const {
    if (!validSlot(slot)) return std::nullopt;
    return matchedEQPreset(EQTarget::row(slot));
}

std::optional<std::string> AppModel::matchedEQPreset(const EQTarget& target) const {
    const EQSettings e = eq(target);
    for (const EQPreset& preset : EQPreset::all()) {
        if (preset.settings.bands == e.bands && preset.settings.preampDb == e.preampDb) {
            return preset.id;
        }
    }
    return std::nullopt;
}

void AppModel::copyEQToAllOutputs(int fromSlot) {
    const RowState* row = rowAt(fromSlot);
    if (!row) return;
    const EQSettings value = row->eq;
    for (int i = 0; i < static_cast<int>(rows().size()); ++i) {
        if (i == fromSlot) continue;
        setEQ(i, value);
    }
}

void AppModel::storeEQ(const EQTarget& target, const EQSettings& value) {
    if (target.master) {
        masterEQ.set(value);
        settings_.setMasterEQ(value);
        engine_->setMasterEQ(value);
    } else {
        setEQ(target.slot, value);
    }
}

void AppModel::setEQBand(const EQTarget& target, int index, const EQBand& band) {
    if (target.isRow() && !validSlot(target.slot)) return;
    EQSettings e = eq(target);
    if (index < 0 || index >= EQSettings::bandCount) return;
    if (!std::isfinite(band.frequency) || !std::isfinite(band.gainDb) || !std::isfinite(band.q)) {
        return;
    }
    // Values from outside are kept inside the band's ranges, never stored as they came.
    EQBand checked = band;
    checked.frequency = EQBand::frequencyRange.clamp(band.frequency);
    checked.gainDb = EQBand::gainRange.clamp(band.gainDb);
    checked.q = EQBand::qRange.clamp(band.q);
    e.bands[static_cast<size_t>(index)] = checked;
    storeEQ(target, e);
}

void AppModel::setEQPreamp(const EQTarget& target, double preampDb) {
    if ((target.isRow() && !validSlot(target.slot)) || !std::isfinite(preampDb)) return;
    EQSettings e = eq(target);
    e.preampDb = EQSettings::preampRange.clamp(preampDb);
    storeEQ(target, e);
}

void AppModel::applyAutoPreamp(const EQTarget& target) {
    if (target.isRow() && !validSlot(target.slot)) return;
    EQSettings e = eq(target);
    const double rate = target.master ? 48000.0 : engine_->outputRate(target.slot);
    e.preampDb = e.suggestedPreampDb(rate);
    storeEQ(target, e);
}

bool AppModel::isEQClipping(int slot) const {
    const RowState* row = rowAt(slot);
    return row && row->eqClippedAt && monotonicNow() - *row->eqClippedAt < 1.5;
}

std::optional<double> AppModel::nextClipMark(std::optional<double> previous, bool clipped,
                                             double now) {
    if (!previous) return clipped ? std::optional<double>(now) : std::nullopt;
    const double age = now - *previous;
    if (clipped) return age > 1.0 ? now : *previous;
    return age > 1.5 ? std::nullopt : previous;
}

}  // namespace ondrel
