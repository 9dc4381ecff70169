#include "app/remote/remote_model_host.h"

#include <algorithm>
#include <cmath>

#include "core/engine/audio_devices.h"
#include "core/engine/multi_output_engine.h"
#include "core/engine/system_output.h"
#include "core/settings/eq_preset.h"
#include "platform/host/host.h"
#include "remotekit/remote/peer_text.h"

#ifndef ONDREL_VERSION_TEXT
#define ONDREL_VERSION_TEXT ""
#endif

namespace ondrel {
namespace {

// Snapshots carry finite numbers only: a line with anything else cannot be written.
std::optional<double> finite(std::optional<double> value) {
    return value && std::isfinite(*value) ? value : std::nullopt;
}
double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

double roundedTo(double value, double step) {
    return std::round(value / step) * step;  // half away from zero
}

float peakValue(float value) {
    const double limited = std::clamp(static_cast<double>(finiteOr(value, 0)), 0.0, 2.0);
    return static_cast<float>(std::round(limited * 1000) / 1000);
}

RemoteEQ::Band band(const EQBand& b) {
    return RemoteEQ::Band{.kind = rawValue(b.kind),
                          .hz = finiteOr(b.frequency, 1000),
                          .gainDb = finiteOr(b.gainDb, 0),
                          .usesGain = usesGain(b.kind)};
}

const EQPreset* preset(const std::string& id) {
    for (const auto& p : EQPreset::all()) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

}  // namespace

int RemoteModelHost::mediaNumber(MediaCommand command) {
    switch (command) {
        case MediaCommand::play:
            return 0;
        case MediaCommand::pause:
            return 1;
        case MediaCommand::togglePlayPause:
            return 2;
        case MediaCommand::next:
            return 4;
        case MediaCommand::previous:
            return 5;
        case MediaCommand::back15:
            return 12;
        case MediaCommand::forward15:
            return 13;
    }
    return 2;
}

std::optional<RemoteModelHost::Playing> RemoteModelHost::playing(const AppModel& model) {
    const std::optional<NowPlayingInfo>& info = model.nowPlayingInfo();
    if (!info || !info->hasTrack()) return std::nullopt;
    Playing playing;
    playing.state.title = info->title;
    playing.state.artist = info->artist;
    playing.state.album = info->album;
    playing.state.playing = info->playing;
    playing.state.duration = info->duration;
    playing.state.elapsed = info->elapsed;
    playing.state.elapsedAt = info->elapsedAt;
    playing.state.appName = model.installedAppName(info->bundleID);
    playing.trackKey = info->bundleID + "|" + info->title + "|" + info->artist + "|" +
                       info->artworkFile.value_or("");
    playing.artworkFile = info->artworkFile;
    return playing;
}

RemoteModelHost::RemoteModelHost(AppModel& model, RemoteStore& store, Seams seams)
    : model_(model), store_(store), seams_(std::move(seams)) {
    if (!seams_.nowPlaying) seams_.nowPlaying = [this] { return playing(model_); };
    if (!seams_.systemVolume) {
        seams_.systemVolume = []() -> std::optional<double> {
            const auto device = SystemOutput::defaultOutput();
            if (!device) return std::nullopt;
            const auto volume = AudioDevices::volume(*device);
            return volume ? std::optional<double>(*volume) : std::nullopt;
        };
    }
    if (!seams_.setSystemVolume) {
        seams_.setSystemVolume = [](double volume) {
            if (const auto device = SystemOutput::defaultOutput())
                AudioDevices::setVolume(*device, static_cast<float>(volume));
        };
    }
}

RemoteService::Host RemoteModelHost::host(RemoteService& service) {
    service_ = &service;
    RemoteService::Host host;
    host.guestLink = [this] { return model_.guestLink(); };
    host.snapshot = [this](const RemoteService::Session& session) {
        return snapshot(session.phoneID);
    };
    host.handleAuthorised = [this](const PhoneMessage& message, RemoteService::Session& session) {
        handle(message, session);
    };
    host.levels = [this] { return std::optional<MacMessage>(levels()); };
    host.tick = [this] { watchAudibility(); };
    host.artwork = [this](const std::string& key) { return artwork_.bytes(key); };
    host.dropped = [this](RemoteService::Session& session) { dropped(session); };
    return host;
}

// ---- snapshot -------------------------------------------------------------------------------

RowInfo::Kind RemoteModelHost::kind(const std::string& transport) {
    if (transport == "Built-in") return RowInfo::Kind::builtIn;
    if (transport == "Bluetooth") return RowInfo::Kind::bluetooth;
    if (transport == "USB") return RowInfo::Kind::usb;
    if (transport == "HDMI" || transport == "DisplayPort") return RowInfo::Kind::hdmi;
    if (transport == "AirPlay") return RowInfo::Kind::airplay;
    return RowInfo::Kind::other;
}

std::optional<std::string> RemoteModelHost::presetID(const EQSettings& eq) {
    for (const auto& p : EQPreset::all()) {
        if (p.settings.bands == eq.bands && p.settings.preampDb == eq.preampDb) return p.id;
    }
    return std::nullopt;
}

RemoteEQ RemoteModelHost::remoteEQ(const EQSettings& eq) {
    RemoteEQ out;
    out.enabled = eq.enabled;
    out.preampDb = finiteOr(eq.preampDb, 0);
    for (const auto& b : eq.bands) out.bands.push_back(band(b));
    for (double hz : RemoteEQ::curveHz()) {
        // A curve point outside ±120 dB (or not a number) is a filter at its limit.
        const double db = eq.enabled ? eq.responseDb(hz, 48000) : 0.0;
        out.curve.push_back(std::isnan(db) ? 0.0 : std::clamp(db, -120.0, 120.0));
    }
    if (eq.enabled) out.presetID = presetID(eq);
    return out;
}

std::optional<int> RemoteModelHost::referenceSlot() {
    const auto& rows = model_.rows();
    if (measuring() && cachedReference_) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].id == *cachedReference_) return static_cast<int>(i);
        }
    }
    std::vector<ShownRow> candidates;
    for (const auto& shown : model_.displayRows()) {
        if (shown.row.isAssigned() && !shown.row.disabled && model_.isAudible(shown.slot))
            candidates.push_back(shown);
    }
    const ShownRow* chosen = nullptr;
    for (const auto& c : candidates) {
        if (c.row.isLocal() && !c.row.muted) {
            chosen = &c;
            break;
        }
    }
    if (!chosen) {
        for (const auto& c : candidates) {
            if (c.row.isLocal()) {
                chosen = &c;
                break;
            }
        }
    }
    if (!chosen && !candidates.empty()) chosen = &candidates.front();
    cachedReference_ = chosen ? std::optional<RowID>(chosen->row.id) : std::nullopt;
    return chosen ? std::optional<int>(chosen->slot) : std::nullopt;
}

RowInfo RemoteModelHost::rowInfo(int slot, std::optional<int> reference) {
    const RowState& row = model_.rows()[slot];
    RowInfo info;
    info.slot = slot;
    // Names heard on the network (receivers, Cast devices) reach the phone only cleaned.
    info.name = cleanPeerName(model_.rowName(slot, true), maxRowNameCharacters);
    if (row.isGuest()) {
        info.kind = RowInfo::Kind::guest;
        info.transport = "Guest";
    } else if (row.isAirPlay()) {
        info.kind = RowInfo::Kind::airplay;
        info.transport = "AirPlay";
    } else if (row.isCast()) {
        info.kind = RowInfo::Kind::cast;
        info.transport = "Cast";
    } else if (const auto device = model_.device(row.deviceUID)) {
        info.transport = device->transportLabel();
        info.kind = kind(info.transport);
    } else {
        info.transport = "Audio";
    }
    info.latencyMs = finiteOr(row.streamLatencyMs + row.measuredLatencyMs, 0);
    info.trimMs = finiteOr(row.delayMs, 0);
    info.volume = finiteOr(row.volume, 0);
    info.muted = row.muted;
    info.audible = model_.isAudible(slot);
    info.isReference = reference && *reference == slot;
    info.stale = info.audible && !info.isReference &&
                 (row.latencySource != LatencySource::heard || reconnected_.contains(row.id));
    // A guest still on the figure it joined with has no latency of its own to forget.
    info.source =
        rawValue(model_.hasMeasuredLatency(slot) ? row.latencySource : LatencySource::none);
    info.disabled = row.disabled;
    info.renamed = model_.isRenamed(slot);
    info.canReconnect = model_.canReconnect(slot);
    RowEQ eq;
    eq.enabled = row.eq.enabled;
    for (const auto& b : row.eq.bands) eq.bands.push_back(band(b));
    eq.presetID = presetID(row.eq);
    info.eq = eq;
    const double gain = model_.engine().rowGain(slot);
    if (std::isfinite(gain) && gain > 0.0001) info.gainDb = roundedTo(20 * std::log10(gain), 0.1);
    info.place = row.place;
    info.notTimed = row.isGuest() && (row.latencySource == LatencySource::none ||
                                      row.latencySource == LatencySource::reported);
    info.guestID = row.guestID;
    return info;
}

std::vector<ExtraOutput> RemoteModelHost::extras() {
    // Every one of these names was heard from the network or a device: cleaned like row names.
    auto shown = [](const std::string& name) { return cleanPeerName(name, maxRowNameCharacters); };
    std::vector<ExtraOutput> out;
    if (model_.regularRowCount() >= AppModel::maxRegularRows) return out;
    for (const auto& device : model_.availableDevices()) {
        const auto label = device.transportLabel();
        out.push_back({"dev:" + device.uid, shown(device.name), kind(label), label});
    }
    for (const auto& receiver : model_.availableAirPlayReceivers()) {
        out.push_back(
            {"ap:" + receiver.id, shown(receiver.name), RowInfo::Kind::airplay, "AirPlay"});
    }
    for (const auto& device : model_.availableCastDevices())
        out.push_back({"cast:" + device.id, shown(device.name), RowInfo::Kind::cast, "Cast"});
    return out;
}

std::optional<MacState> RemoteModelHost::snapshot(const std::string& phoneID) {
    MacState state;
    const auto name = computerName();
    state.macName = name && !name->empty() ? *name : "Computer";
    const auto reference = referenceSlot();
    const auto& rows = model_.rows();
    for (const auto& shown : model_.displayRows()) {
        if (shown.row.isAssigned()) state.rows.push_back(rowInfo(shown.slot, reference));
    }
    if (reference && *reference >= 0 && *reference < static_cast<int>(rows.size())) {
        state.referenceSlot = *reference;
        const RowState& row = rows[*reference];
        const std::string key = row.deviceUID   ? *row.deviceUID
                                : row.airplayID ? *row.airplayID
                                : row.castID    ? *row.castID
                                : row.guestID   ? *row.guestID
                                                : "none";
        state.micConstantMs = finite(store_.micConstant(phoneID, key));
    }
    state.appVersion = ONDREL_VERSION_TEXT;
    state.running = model_.isRunning();
    state.master = finiteOr(model_.masterVolume(), 0);
    state.masterEQ = remoteEQ(model_.masterEQ());
    for (const auto& p : EQPreset::all()) state.presets.push_back({p.id, p.name});
    if (seams_.nowPlaying && model_.isRunning()) {
        if (auto playing = seams_.nowPlaying(); playing && !playing->state.title.empty()) {
            state.nowPlaying = playing->state;
            state.nowPlaying->duration = finite(state.nowPlaying->duration);
            state.nowPlaying->elapsed = finite(state.nowPlaying->elapsed);
            state.nowPlaying->elapsedAt = finite(state.nowPlaying->elapsedAt);
            state.nowPlaying->artworkKey = artwork_.keyFor(playing->trackKey, playing->artworkFile);
        }
    }
    state.extras = extras();
    if (rows.size() >= 2) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (model_.isSoloed(static_cast<int>(i))) {
                state.soloSlot = static_cast<int64_t>(i);
                break;
            }
        }
    }
    state.room = model_.room();
    state.systemVolume = finite(seams_.systemVolume());
    if (const auto& link = model_.guestLink()) state.guestLink = link->joinURL();
    return state;
}

MacMessage RemoteModelHost::levels() {
    LevelFrame frame;
    float left = 0, right = 0;
    for (const auto& shown : model_.displayRows()) {
        if (!shown.row.isAssigned() || shown.row.disabled) continue;
        const auto [l, r] = model_.engine().takePeak(shown.slot);
        frame.slots.push_back(shown.slot);
        frame.peaks.push_back(peakValue(std::max(l, r)));
        left = std::max(left, finiteOr(l, 0) > 0 ? l : 0.0f);
        right = std::max(right, finiteOr(r, 0) > 0 ? r : 0.0f);
    }
    frame.left = peakValue(left);
    frame.right = peakValue(right);
    return MacMessage::Levels{.value = frame};
}

void RemoteModelHost::watchAudibility() {
    const auto& rows = model_.rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool audible = model_.isAudible(static_cast<int>(i));
        const auto was = wasAudible_.find(rows[i].id);
        if (was != wasAudible_.end() && !was->second && audible &&
            rows[i].latencySource == LatencySource::heard)
            reconnected_.insert(rows[i].id);
        wasAudible_[rows[i].id] = audible;
    }
}

// ---- commands -------------------------------------------------------------------------------

std::optional<int> RemoteModelHost::slotInRange(int64_t slot) const {
    if (slot < 0 || slot >= static_cast<int64_t>(model_.rows().size())) return std::nullopt;
    return static_cast<int>(slot);
}

void RemoteModelHost::storeMasterEQ(const EQSettings& eq) {
    model_.setMasterEQ(eq);
    model_.settings().setMasterEQ(eq);
    model_.engine().setMasterEQ(eq);
}

bool RemoteModelHost::handle(const PhoneMessage& message, RemoteService::Session& session) {
    if (!dispatch(message, session)) return false;
    if (service_) service_->pushState();
    return true;
}

void RemoteModelHost::addOutput(const std::string& id) {
    if (id.starts_with("dev:")) {
        const std::string uid = id.substr(4);
        for (const auto& device : model_.availableDevices()) {
            if (device.uid == uid) return model_.addOutput(uid);
        }
    } else if (id.starts_with("ap:")) {
        for (const auto& receiver : model_.availableAirPlayReceivers()) {
            if ("ap:" + receiver.id == id) return model_.addAirPlayOutput(receiver);
        }
    } else if (id.starts_with("cast:")) {
        for (const auto& device : model_.availableCastDevices()) {
            if ("cast:" + device.id == id) return model_.addCastOutput(device);
        }
    }
}

// True when the command was carried out (or is one that pushes even unchanged).
bool RemoteModelHost::dispatch(const PhoneMessage& message, RemoteService::Session& session) {
    using M = PhoneMessage;
    const auto clamp01 = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : -1.0; };
    if (message.is<M::Measure>() || message.is<M::Heard>() || message.is<M::Identify>() ||
        message.is<M::Cancel>() || message.is<M::Undo>() || message.is<M::Range>()) {
        measure(message, session);
        return true;
    }
    if (const auto* m = message.as<M::SetRoomEnabled>()) {
        model_.setRoomEnabled(m->value);
        return true;
    }
    if (const auto* m = message.as<M::SetPlace>()) {
        const auto slot = slotInRange(m->slot);
        if (!slot) return false;
        model_.setPlace(*slot, m->at);
        return true;
    }
    if (const auto* m = message.as<M::SetStereo>()) {
        const auto slot = slotInRange(m->slot);
        if (!slot) return false;
        model_.setStereo(*slot, m->stereo);
        return true;
    }
    if (const auto* m = message.as<M::SetZone>()) {
        const auto slot = slotInRange(m->slot);
        if (!slot) return false;
        std::optional<std::string> zone = m->zone;
        if (zone) zone = cleanPeerName(*zone, maxRowNameCharacters);
        model_.setZone(*slot, zone);
        return true;
    }
    if (const auto* m = message.as<M::SetSeat>()) {
        model_.setSeat(m->value);
        return true;
    }
    if (const auto* m = message.as<M::SetStage>()) {
        model_.setStage(m->widthDeg, m->focus);
        return true;
    }
    if (const auto* m = message.as<M::SetRoomSize>()) {
        model_.setRoomSize(m->width, m->depth, m->height);
        return true;
    }
    if (const auto* m = message.as<M::Fly>()) {
        if (m->at) {
            model_.fly(*m->at);
        } else {
            model_.stopFly();
        }
        return true;
    }
    if (const auto* m = message.as<M::SetTrim>()) {
        const auto slot = slotInRange(m->slot);
        if (!slot || !std::isfinite(m->ms)) return false;
        model_.setDelay(*slot, m->ms);
        return true;
    }
    if (const auto* m = message.as<M::ClearMeasured>()) {
        const auto slot = slotInRange(m->slot);
        if (!slot) return false;
        model_.clearMeasuredLatency(*slot);
        return true;
    }
    if (const auto* m = message.as<M::SetMuted>()) {
        const auto slot = slotInRange(m->slot);
        if (!slot) return false;
        model_.setMuted(*slot, m->muted);
        return true;
    }
    if (const auto* m = message.as<M::SetVolume>()) {
        const auto slot = slotInRange(m->slot);
        const double volume = clamp01(m->volume);
        if (!slot || volume < 0) return false;
        model_.setVolume(*slot, volume);
        return true;
    }
    if (message.is<M::Forget>()) {
        if (service_) service_->unpair(session.phoneID);
        return true;
    }
    if (const auto* m = message.as<M::SetMaster>()) {
        const double volume = clamp01(m->volume);
        if (volume < 0) return false;
        model_.setMasterVolume(volume);
        model_.settings().setMasterVolume(volume);
        model_.engine().setMasterVolume(volume);
        return true;
    }
    if (const auto* m = message.as<M::SetSystemVolume>()) {
        const double volume = clamp01(m->volume);
        if (volume < 0 || !SystemOutput::defaultOutput()) return false;
        seams_.setSystemVolume(volume);
        return true;
    }
    if (const auto* m = message.as<M::SetEQGain>()) {
        EQSettings eq = model_.masterEQ();
        if (m->band < 0 || m->band >= EQSettings::bandCount || !std::isfinite(m->db)) return false;
        auto& b = eq.bands[static_cast<size_t>(m->band)];
        if (!usesGain(b.kind)) return false;
        b.gainDb = EQBand::gainRange.clamp(m->db);
        eq.enabled = true;
        storeMasterEQ(eq);
        return true;
    }
    if (const auto* m = message.as<M::SetEQEnabled>()) {
        EQSettings eq = model_.masterEQ();
        eq.enabled = m->value;
        storeMasterEQ(eq);
        return true;
    }
    if (const auto* m = message.as<M::SetEQPreset>()) {
        const auto* p = preset(m->id);
        if (!p) return false;
        storeMasterEQ(EQSettings(true, p->settings.preampDb, p->settings.bands));
        return true;
    }
    if (message.is<M::PlayPause>()) {
        if (seams_.mediaCommand) seams_.mediaCommand(2);
        return true;
    }
    if (const auto* m = message.as<M::AddOutput>()) {
        addOutput(m->id);
        return true;
    }
    if (const auto* m = message.as<M::Rename>()) {
        const auto slot = slotInRange(m->slot);
        if (!slot) return false;
        std::optional<std::string> name;
        if (m->name) name = cleanPeerName(*m->name, maxRowNameCharacters);
        if (name && name->empty()) name.reset();
        model_.rename(*slot, name);
        return true;
    }
    if (const auto* m = message.as<M::SetDisabled>()) {
        const auto slot = slotInRange(m->slot);
        if (!slot || model_.rows()[*slot].disabled == m->disabled) return false;
        model_.toggleDisabled(*slot);
        return true;
    }
    if (const auto* m = message.as<M::Reconnect>()) {
        const auto slot = slotInRange(m->slot);
        if (!slot || !model_.canReconnect(*slot)) return false;
        model_.reconnect(*slot);
        return true;
    }
    if (const auto* m = message.as<M::RemoveOutput>()) {
        std::optional<int> slot = slotInRange(m->slot);
        if (m->guestID) slot = model_.guestSlot(*m->guestID);
        if (!slot || !model_.canRemove(*slot)) return false;
        model_.removeOutput(*slot);
        return true;
    }
    if (const auto* m = message.as<M::Media>()) {
        if (seams_.mediaCommand) seams_.mediaCommand(mediaNumber(m->value));
        return true;
    }
    if (const auto* m = message.as<M::Seek>()) {
        if (!std::isfinite(m->seconds)) return false;
        if (seams_.seek) seams_.seek(std::max(0.0, m->seconds));
        return true;
    }
    if (const auto* m = message.as<M::Solo>()) {
        const auto slot = slotInRange(m->slot);
        if (!slot) return false;
        model_.toggleSolo(*slot);
        return true;
    }
    if (const auto* m = message.as<M::SetRunning>()) {
        if (model_.isRunning() != m->value) model_.startStop();
        return true;
    }
    if (const auto* m = message.as<M::SetRowEQGain>()) {
        const auto slot = slotInRange(m->slot);
        if (!slot || m->band < 0 || m->band >= EQSettings::bandCount || !std::isfinite(m->db))
            return false;
        EQSettings eq = model_.rows()[*slot].eq;
        auto& b = eq.bands[static_cast<size_t>(m->band)];
        if (!usesGain(b.kind)) return false;
        b.gainDb = EQBand::gainRange.clamp(m->db);
        eq.enabled = true;
        model_.setEQ(*slot, eq);
        return true;
    }
    if (const auto* m = message.as<M::SetRowEQEnabled>()) {
        const auto slot = slotInRange(m->slot);
        if (!slot) return false;
        EQSettings eq = model_.rows()[*slot].eq;
        eq.enabled = m->enabled;
        model_.setEQ(*slot, eq);
        return true;
    }
    if (const auto* m = message.as<M::SetRowEQPreset>()) {
        const auto slot = slotInRange(m->slot);
        const auto* p = preset(m->id);
        if (!slot || !p) return false;
        model_.setEQ(*slot, EQSettings(true, p->settings.preampDb, p->settings.bands));
        return true;
    }
    if (const auto* m = message.as<M::MoveOutput>()) {
        const auto shown = model_.displayRows();
        const auto position = [&](int64_t slot) -> std::optional<int> {
            for (size_t i = 0; i < shown.size(); ++i) {
                if (shown[i].slot == slot) return static_cast<int>(i);
            }
            return std::nullopt;
        };
        const auto from = position(m->slot), to = position(m->toSlot);
        if (!from || !to) return false;
        model_.moveRow(*from, *to);
        return true;
    }
    if (const auto* m = message.as<M::WantLevels>()) {
        session.wantsLevels = m->value;
        if (service_) service_->updateMeters();
        return false;  // no push
    }
    return false;
}

}  // namespace ondrel

namespace ondrel {

// ---- measurements ---------------------------------------------------------------------------

std::shared_ptr<RemoteMeasurer> RemoteModelHost::measurer(
    const RemoteService::Session& session) const {
    const auto it = measurers_.find(&session);
    return it == measurers_.end() ? nullptr : it->second;
}

bool RemoteModelHost::measuring() const {
    return std::any_of(measurers_.begin(), measurers_.end(),
                       [](const auto& entry) { return entry.second->hasRun(); });
}

void RemoteModelHost::measure(const PhoneMessage& message, RemoteService::Session& session) {
    using M = PhoneMessage;
    std::shared_ptr<RemoteMeasurer> current = measurer(session);
    if (message.is<M::Undo>() || message.is<M::Cancel>()) {
        if (!current) return;
        if (const auto* undo = message.as<M::Undo>()) return current->undo(undo->id);
        const auto& id = message.as<M::Cancel>()->id;
        if (current->runID() == id) current->finish(id);
        return;
    }
    if (!current) {
        // The callbacks hold nothing alive: the session sends only while it exists.
        std::weak_ptr<RemoteService::Link> link = session.link;
        current = RemoteMeasurer::make(
            model_, store_, session.phoneID, [this] { return referenceSlot(); },
            [link](const MacMessage& out) {
                if (auto l = link.lock()) l->send(out);
            },
            [this](RowID row) { measured(row); });
        measurers_[&session] = current;
    }
    if (const auto* m = message.as<M::Measure>()) return current->measure(m->id, m->slot, m->role);
    if (const auto* m = message.as<M::Heard>()) return current->heard(m->id, m->arrivalsMac);
    if (const auto* m = message.as<M::Identify>()) return current->identify(m->slot);
    if (const auto* m = message.as<M::Range>()) return current->range(m->id);
}

void RemoteModelHost::dropped(const RemoteService::Session& session) {
    const auto it = measurers_.find(&session);
    if (it == measurers_.end()) return;
    const auto gone = it->second;
    measurers_.erase(it);
    gone->abandon();
}

}  // namespace ondrel
