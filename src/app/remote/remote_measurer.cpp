#include "app/remote/remote_measurer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/calibration/tone_player.h"
#include "core/engine/multi_output_engine.h"
#include "platform/crypto/uuid_text.h"
#include "platform/dispatch/dispatch.h"
#include "remotekit/acoustic/acoustic_estimator.h"
#include "remotekit/acoustic/chirp.h"
#include "remotekit/acoustic/remote_timing.h"
#include "remotekit/remote/remote_clock.h"

namespace ondrel {

namespace {

constexpr double kLeastDrain = 0.45;
constexpr double kMostDrain = 4.0;
constexpr double kDrainMargin = 0.3;
constexpr double kLeastRestoreWait = 0.2;
constexpr double kSoundsAfter = 1.0;    // s an output keeps sounding after its sweep arrives
constexpr double kOpensBefore = 0.4;    // s a ranged output opens before its sweep arrives
constexpr double kIdentifyLead = 0.1;   // s assumed when the engine gives no lead
constexpr double kIdentifyTail = 0.8;   // s left for the identifying sweep to sound
constexpr double kNetworkFloor = -500;  // ms, the lowest measured latency of a network row
constexpr double kHighest = 1500;       // ms, the highest measured latency of any row
// An output as fast as the reference measures a little below its floor about half the time: a
// value less than this far below it is within the timing's accuracy and stored as the floor.
constexpr double kBelowFloorSlack = 6;  // ms

std::string formatted(const char* format, double value) {
    char text[256];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::shared_ptr<RemoteMeasurer> RemoteMeasurer::make(AppModel& model, RemoteStore& store,
                                                     std::string phoneID, Reference reference,
                                                     Send send, Synced synced) {
    return std::shared_ptr<RemoteMeasurer>(new RemoteMeasurer(model, store, std::move(phoneID),
                                                              std::move(reference), std::move(send),
                                                              std::move(synced)));
}

RemoteMeasurer::RemoteMeasurer(AppModel& model, RemoteStore& store, std::string phoneID,
                               Reference reference, Send send, Synced synced)
    : model_(model),
      store_(store),
      phoneID_(std::move(phoneID)),
      reference_(std::move(reference)),
      send_(std::move(send)),
      synced_(std::move(synced)) {}

RemoteMeasurer::~RemoteMeasurer() {
    // A measurer released with a run still on puts the user's mutes back.
    if (run_ && !run_->restored) model_.endForcedMutes(this);
    if (player_) player_->stop();
}

std::optional<std::string> RemoteMeasurer::runID() const {
    return run_ ? std::optional<std::string>(run_->id) : std::nullopt;
}

std::string RemoteMeasurer::referenceKey(const RowState& row) {
    return row.deviceUID   ? *row.deviceUID
           : row.airplayID ? *row.airplayID
           : row.castID    ? *row.castID
           : row.guestID   ? *row.guestID
                           : "none";
}

double RemoteMeasurer::drainSeconds(const AppModel& model) {
    const auto& rows = model.rows();
    const std::vector<double> delays = model.engineDelays();
    double longest = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const RowState& row = rows[i];
        const double delay = i < delays.size() ? delays[i] : 0;
        const double late =
            std::max(0.0, row.streamLatencyMs + row.measuredLatencyMs + row.engineLateMs);
        const double seconds = (delay + late) / 1000;
        if (std::isfinite(seconds)) longest = std::max(longest, seconds);
    }
    if (rows.empty()) return kLeastDrain;
    return std::clamp(longest + kDrainMargin, kLeastDrain, kMostDrain);
}

std::vector<int> RemoteMeasurer::rangeRows(const AppModel& model) {
    std::vector<int> slots;
    for (const auto& shown : model.displayRows()) {
        const RowState& row = shown.row;
        if (row.isAssigned() && !row.disabled && row.place.at && !row.place.zone)
            slots.push_back(shown.slot);
    }
    return slots;
}

std::optional<int> RemoteMeasurer::currentSlot(RowID row) const {
    const auto& rows = model_.rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id == row) return static_cast<int>(i);
    }
    return std::nullopt;
}

double RemoteMeasurer::believedDeviceMs(int slot) const {
    const auto& rows = model_.rows();
    if (slot < 0 || slot >= static_cast<int>(rows.size())) return 0;
    return rows[slot].streamLatencyMs + rows[slot].measuredLatencyMs;
}

void RemoteMeasurer::fail(const std::string& id, const std::string& reason) {
    send_(MacMessage::MeasureFailed{.id = id, .reason = reason});
}

bool RemoteMeasurer::startPlayer() {
    if (player_) return !player_->start().has_value();
    auto fresh = std::make_unique<TonePlayer>(toneRate);
    if (fresh->start().has_value()) return false;
    player_ = std::move(fresh);
    return true;
}

void RemoteMeasurer::muteAllBut(const std::optional<RowID>& audible) {
    model_.beginForcedMutes(this);
    const size_t count = model_.rows().size();
    for (size_t i = 0; i < count; ++i) {
        const bool keep = audible && model_.rows()[i].id == *audible;
        model_.setMutedWithoutRemembering(static_cast<int>(i), !keep);
    }
}

void RemoteMeasurer::after(double seconds, std::function<void(RemoteMeasurer&)> body) {
    auto cancelled = std::make_shared<bool>(false);
    if (run_) run_->work.push_back(cancelled);
    std::weak_ptr<RemoteMeasurer> weak = weak_from_this();
    mainQueue().asyncAfter(std::max(0.0, seconds), [weak, cancelled, body = std::move(body)] {
        if (*cancelled) return;
        if (auto self = weak.lock()) body(*self);
    });
}

// ---- timing runs ----------------------------------------------------------------------------

void RemoteMeasurer::measure(const std::string& id, int64_t slot, MeasureRole role) {
    if (run_ && run_->identifying) finish(run_->id);
    if (run_) return fail(id, Reasons::busy);
    if (!model_.isRunning()) return fail(id, Reasons::notRunning);
    const int count = static_cast<int>(model_.rows().size());
    if (slot < 0 || slot >= count || !model_.isAudible(static_cast<int>(slot)))
        return fail(id, Reasons::notPlaying);
    const int target = static_cast<int>(slot);
    if (!model_.engine().presentationLeadSeconds(target)) return fail(id, Reasons::notTimed);
    const std::optional<int> refSlot = reference_ ? reference_() : std::nullopt;
    if (!refSlot || *refSlot < 0 || *refSlot >= count) return fail(id, Reasons::noReference);
    if (role == MeasureRole::reference && target != *refSlot)
        return fail(id, Reasons::referenceChanged);
    const RowState& referenceRow = model_.rows()[*refSlot];
    const std::string key = referenceKey(referenceRow);
    if (role == MeasureRole::target && !store_.micConstant(phoneID_, key))
        return fail(id, Reasons::noConstant);
    if (!startPlayer()) return fail(id, Reasons::noPlayer);

    Run run;
    run.id = id;
    run.row = model_.rows()[target].id;
    run.role = role;
    run.referenceKey = key;
    run.referenceBelievedMs = referenceRow.streamLatencyMs + referenceRow.measuredLatencyMs;
    run.presents.assign(RemoteTiming::chirpCount, std::nullopt);
    run_ = std::move(run);
    muteAllBut(run_->row);
    after(drainSeconds(model_), [](RemoteMeasurer& self) { self.play(); });
}

void RemoteMeasurer::play() {
    if (!run_ || !player_) return;
    const Chirp chirp = RemoteTiming::sound(player_->sampleRate());
    const uint64_t startFrame = model_.engine().framesWritten();
    const std::vector<float> train = RemoteTiming::train(chirp, RemoteTiming::chirpCount);
    player_->play(train, toneGain, [](uint64_t) {});
    const std::string id = run_->id;
    for (int i = 0; i < RemoteTiming::chirpCount; ++i) {
        after(firstSearch + RemoteTiming::chirpSpacing * i,
              [i, chirp, startFrame, id](RemoteMeasurer& self) {
                  self.find(i, chirp, startFrame, id);
              });
    }
}

std::optional<double> RemoteMeasurer::presentation(const Chirp& chirp, uint64_t startFrame,
                                                   int slot) const {
    const MultiOutputEngine& engine = model_.engine();
    const auto recent = engine.recentSamples(searchFrames);
    const auto detection =
        AcousticEstimator::detectNearPeak(chirp, recent.samples, toneRate, RemoteTiming::band);
    if (!detection || detection->strength < leastStrength) return std::nullopt;
    const double arrivalFrame =
        detection->seconds * toneRate + static_cast<double>(recent.firstFrame);
    // A sweep captured before this train began is never taken, however strong.
    if (arrivalFrame < static_cast<double>(startFrame)) return std::nullopt;
    const auto host = engine.hostSeconds(arrivalFrame);
    const auto lead = engine.presentationLeadSeconds(slot);
    if (!host || !lead) return std::nullopt;
    return *host + *lead;
}

void RemoteMeasurer::find(int index, const Chirp& chirp, uint64_t startFrame,
                          const std::string& id) {
    if (!run_ || run_->id != id) return;
    const auto slot = currentSlot(run_->row);
    if (!slot) {
        fail(id, Reasons::removed);
        return finish(id);
    }
    if (const auto present = presentation(chirp, startFrame, *slot)) {
        run_->presents[index] = present;
        send_(MacMessage::Chirp{.id = id,
                                .index = index,
                                .presentMac = *present,
                                .expectedMs = believedDeviceMs(*slot)});
    }
    if (index != RemoteTiming::chirpCount - 1) return;
    const double now = RemoteClock::now();
    double last = now;
    bool known = false;
    for (const auto& present : run_->presents) {
        if (present && (!known || *present > last)) last = *present, known = true;
    }
    const double wait =
        std::max(kLeastRestoreWait, last + believedDeviceMs(*slot) / 1000 + kSoundsAfter - now);
    after(wait, [id](RemoteMeasurer& self) { self.restore(id); });
}

void RemoteMeasurer::heard(const std::string& id,
                           const std::vector<std::optional<double>>& arrivalsMac) {
    if (!run_ || run_->id != id) return;
    const Run run = *run_;
    if (run.ranging) return rangeHeard(run, *run.ranging, arrivalsMac);
    const auto lateness = RemoteTiming::lateness(arrivalsMac, run.presents);
    const auto agreed = RemoteTiming::agreed(lateness, agreement);
    if (!agreed) {
        fail(id, Reasons::disagreed);
        return finish(id);
    }
    finishTiming(run, *agreed, lateness);
}

void RemoteMeasurer::finishTiming(const Run& run, double agreedMs,
                                  const std::vector<std::optional<double>>& lateness) {
    const auto minus = [&](double value) {
        std::vector<std::optional<double>> hits;
        for (const auto& l : lateness) hits.push_back(l ? std::optional<double>(*l - value) : l);
        return hits;
    };
    const auto slot = currentSlot(run.row);
    if (run.role == MeasureRole::reference) {
        const double constant = agreedMs - run.referenceBelievedMs;
        const double previous = store_.micConstant(phoneID_, run.referenceKey).value_or(0);
        store_.setMicConstant(constant, phoneID_, run.referenceKey);
        send_(MacMessage::Result{.id = run.id,
                                 .slot = slot ? *slot : -1,
                                 .role = MeasureRole::reference,
                                 .hitsMs = minus(run.referenceBelievedMs),
                                 .valueMs = constant,
                                 .previousMs = previous,
                                 .clearedTrimMs = std::nullopt});
        return finish(run.id);
    }
    if (!slot) {
        fail(run.id, Reasons::removed);
        return finish(run.id);
    }
    const auto constant = store_.micConstant(phoneID_, run.referenceKey);
    if (!constant) {
        fail(run.id, Reasons::noConstant);
        return finish(run.id);
    }
    const RowState row = model_.rows()[*slot];
    const double whole = agreedMs - *constant;
    const double lowest = row.isLocal() ? 0 : kNetworkFloor;
    const double raw = whole - row.streamLatencyMs;
    const double measured = raw < lowest && raw >= lowest - kBelowFloorSlack ? lowest : raw;
    if (!(measured >= lowest && measured <= kHighest)) {
        fail(run.id, formatted(Reasons::tooLate, whole));
        return finish(run.id);
    }
    applied_[run.id] = Applied{.row = row.id,
                               .measured = row.measuredLatencyMs,
                               .source = row.latencySource,
                               .trim = row.delayMs};
    if (row.delayMs != 0) model_.setDelay(*slot, 0);
    model_.setMeasuredLatency(*slot, measured, LatencySource::heard);
    if (synced_) synced_(row.id);
    send_(MacMessage::Result{
        .id = run.id,
        .slot = *slot,
        .role = MeasureRole::target,
        .hitsMs = minus(*constant),
        .valueMs = whole,
        .previousMs = row.streamLatencyMs + row.measuredLatencyMs,
        .clearedTrimMs = row.delayMs != 0 ? std::optional<double>(row.delayMs) : std::nullopt});
    finish(run.id);
}

void RemoteMeasurer::finish(const std::string& id) {
    if (!run_ || run_->id != id) return;
    for (const auto& cancelled : run_->work) *cancelled = true;
    restore(id);
    run_.reset();
}

void RemoteMeasurer::restore(const std::string& id) {
    if (!run_ || run_->id != id || run_->restored) return;
    model_.endForcedMutes(this);
    run_->restored = true;
}

void RemoteMeasurer::undo(const std::string& id) {
    const auto it = applied_.find(id);
    if (it == applied_.end()) return;
    const Applied entry = it->second;
    applied_.erase(it);
    const auto slot = currentSlot(entry.row);
    if (!slot) return;
    if (entry.trim != 0) model_.setDelay(*slot, entry.trim);
    if (entry.source != LatencySource::none) {
        model_.setMeasuredLatency(*slot, entry.measured, entry.source);
    } else {
        model_.clearMeasuredLatency(*slot);
    }
}

void RemoteMeasurer::abandon() {
    if (run_) finish(run_->id);
    if (player_) {
        player_->stop();
        player_.reset();
    }
}

void RemoteMeasurer::identify(int64_t slot) {
    if (run_) return;
    const int count = static_cast<int>(model_.rows().size());
    if (slot < 0 || slot >= count || !model_.isAudible(static_cast<int>(slot))) return;
    if (!startPlayer()) return;
    Run run;
    run.id = "identify-" + randomUUIDText();
    run.row = model_.rows()[slot].id;
    run.role = MeasureRole::target;
    run.identifying = true;
    run.presents.assign(RemoteTiming::chirpCount, std::nullopt);
    run_ = std::move(run);
    muteAllBut(run_->row);
    after(drainSeconds(model_), [](RemoteMeasurer& self) {
        if (!self.player_ || !self.run_) return;
        const std::string id = self.run_->id;
        const auto at = self.currentSlot(self.run_->row);
        if (!at) return self.finish(id);
        const Chirp chirp = RemoteTiming::sound(self.player_->sampleRate());
        self.player_->play(chirp.samples(), toneGain, [](uint64_t) {});
        const double lead =
            self.model_.engine().presentationLeadSeconds(*at).value_or(kIdentifyLead);
        self.after(lead + self.believedDeviceMs(*at) / 1000 + kIdentifyTail,
                   [id](RemoteMeasurer& me) { me.finish(id); });
    });
}

// ---- ranging --------------------------------------------------------------------------------

void RemoteMeasurer::range(const std::string& id) {
    if (run_ && run_->identifying) finish(run_->id);
    if (run_) return fail(id, Reasons::busy);
    if (!model_.room().enabled) return fail(id, Reasons::roomOff);
    const std::vector<int> slots = rangeRows(model_);
    if (slots.empty()) return fail(id, Reasons::nothingPlaced);
    if (!model_.isRunning()) return fail(id, Reasons::notRunning);
    std::vector<int> audible;
    for (int slot : slots) {
        if (model_.isAudible(slot)) audible.push_back(slot);
    }
    if (audible.empty()) return fail(id, Reasons::roomSilent);
    const int count = static_cast<int>(model_.rows().size());
    const std::optional<int> refSlot = reference_ ? reference_() : std::nullopt;
    if (!refSlot || *refSlot < 0 || *refSlot >= count) return fail(id, Reasons::noReference);
    const std::string key = referenceKey(model_.rows()[*refSlot]);
    const auto constant = store_.micConstant(phoneID_, key);
    if (!constant) return fail(id, Reasons::rangeNoConstant);
    Ranging ranging;
    ranging.micConstantMs = *constant;
    for (int slot : audible) {
        const RowState& row = model_.rows()[slot];
        const bool synced = slot == *refSlot || row.latencySource == LatencySource::heard;
        (synced ? ranging.targets : ranging.unsynced).push_back(row.id);
    }
    if (ranging.targets.empty()) return fail(id, Reasons::nothingSynced);
    if (!startPlayer()) return fail(id, Reasons::noPlayer);

    Run run;
    run.id = id;
    run.row = ranging.targets.front();
    run.role = MeasureRole::target;
    run.referenceKey = key;
    run.presents.assign(ranging.targets.size(), std::nullopt);
    run.ranging = std::move(ranging);
    run_ = std::move(run);
    muteAllBut(std::nullopt);
    after(drainSeconds(model_), [](RemoteMeasurer& self) { self.playRange(); });
}

void RemoteMeasurer::playRange() {
    if (!run_ || !run_->ranging || !player_) return;
    const std::vector<RowID> targets = run_->ranging->targets;
    const int n = static_cast<int>(targets.size());
    const Chirp chirp = RemoteTiming::sound(player_->sampleRate());
    const uint64_t f0 = model_.engine().framesWritten();
    const double t0 = RemoteClock::now();
    player_->play(RemoteTiming::train(chirp, n), toneGain, [](uint64_t) {});
    const std::string id = run_->id;
    for (int k = 0; k < n; ++k) {
        const double offset = RemoteTiming::chirpSpacing * k;
        const RowID row = targets[k];
        const auto slot = currentSlot(row);
        const auto lead =
            slot ? model_.engine().presentationLeadSeconds(*slot) : std::optional<double>();
        if (lead) {
            const double t = offset + *lead;
            after(t - kOpensBefore,
                  [id, row](RemoteMeasurer& self) { self.setTargetMuted(id, row, false); });
            after(t + kSoundsAfter,
                  [id, row](RemoteMeasurer& self) { self.setTargetMuted(id, row, true); });
        }
        after(offset + firstSearch, [k, chirp, f0, t0, id](RemoteMeasurer& self) {
            self.findRanged(k, chirp, f0, t0, id);
        });
    }
}

void RemoteMeasurer::setTargetMuted(const std::string& id, RowID row, bool muted) {
    if (!run_ || run_->id != id || run_->restored) return;
    if (const auto slot = currentSlot(row)) model_.setMutedWithoutRemembering(*slot, muted);
}

void RemoteMeasurer::findRanged(int index, const Chirp& chirp, uint64_t startFrame, double started,
                                const std::string& id) {
    if (!run_ || run_->id != id || !run_->ranging) return;
    const int n = static_cast<int>(run_->ranging->targets.size());
    const auto slot = currentSlot(run_->ranging->targets[index]);
    if (slot) {
        if (const auto present = presentation(chirp, startFrame, *slot)) {
            run_->presents[index] = present;
            send_(MacMessage::Chirp{.id = id,
                                    .index = index,
                                    .presentMac = *present,
                                    .expectedMs = believedDeviceMs(*slot)});
        }
    }
    if (index != n - 1) return;
    double maxLead = 0;
    const int count = static_cast<int>(model_.rows().size());
    for (int i = 0; i < count; ++i) {
        if (const auto lead = model_.engine().presentationLeadSeconds(i))
            maxLead = std::max(maxLead, *lead);
    }
    const double now = RemoteClock::now();
    const double lastPresent = run_->presents[index].value_or(now);
    const double believed = slot ? believedDeviceMs(*slot) : 0;
    const double deadline =
        std::max(started + RemoteTiming::chirpSpacing * index + maxLead + kSoundsAfter,
                 lastPresent + believed / 1000 + kSoundsAfter);
    after(std::max(deadline - now, kLeastRestoreWait),
          [id](RemoteMeasurer& self) { self.restore(id); });
}

void RemoteMeasurer::rangeHeard(const Run& run, const Ranging& ranging,
                                const std::vector<std::optional<double>>& arrivalsMac) {
    const auto lateness = RemoteTiming::lateness(arrivalsMac, run.presents);
    std::map<int64_t, std::optional<double>> distances;
    for (size_t k = 0; k < ranging.targets.size(); ++k) {
        const auto slot = currentSlot(ranging.targets[k]);
        if (!slot) continue;
        std::optional<double> distance;
        if (k < lateness.size() && lateness[k]) {
            distance = RemoteTiming::distance(*lateness[k], ranging.micConstantMs,
                                              believedDeviceMs(*slot));
        }
        distances[*slot] = distance;
    }
    for (const RowID& row : ranging.unsynced) {
        if (const auto slot = currentSlot(row)) distances[*slot] = std::nullopt;
    }
    const bool any = std::any_of(distances.begin(), distances.end(),
                                 [](const auto& entry) { return entry.second.has_value(); });
    if (!any) {
        fail(run.id, Reasons::notHeard);
        return finish(run.id);
    }
    for (const auto& [slot, distance] : distances) {
        if (distance) model_.setMeasuredDistance(static_cast<int>(slot), *distance);
    }
    send_(MacMessage::Ranged{.id = run.id, .distances = distances});
    finish(run.id);
}

}  // namespace ondrel
