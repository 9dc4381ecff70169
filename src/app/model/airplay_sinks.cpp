#include "app/model/airplay_sinks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <vector>

#include "app/model/app_model.h"
#include "app/model/repeating_timer.h"
#include "core/engine/audio_devices.h"
#include "core/engine/multi_output_engine.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/clock/clock.h"
#include "platform/host/host.h"
#include "platform/log/log.h"

namespace ondrel {

namespace {

using AP = AirPlayStatus::Kind;

const RowState* sinkRowIn(const AppModel& model, int slot) {
    const std::vector<RowState>& rows = model.rows();
    return slot >= 0 && slot < static_cast<int>(rows.size()) ? &rows[slot] : nullptr;
}

std::string sinkPulseAddress() {
    const char* address = std::getenv("PULSE_SERVER");
    return address ? address : "";
}

// How this computer names itself to receivers that show who plays.
std::string sinkSenderName() {
    const std::optional<std::string> computer = computerName();
    return computer && !computer->empty() ? "Ondrel on " + *computer : "Ondrel";
}

}  // namespace

struct AirPlaySinks::Entry {
    AirPlayReceiver receiver;
    AirPlaySinkPlan plan;
    std::optional<std::string> password;
    std::string uid;
    std::unique_ptr<RaopSink> sink;
    bool held = false;  // waits for the user (a password) or can never play
    double madeAt = 0;
    bool listed = false;  // the audio layer lists the sink and the engine slot was bound to it
    AudioObjectId device = kAudioObjectUnknown;  // the sink, once listed
    std::optional<double> closedSince;           // listed, and the engine's slot on it is not open
    std::optional<double> openSince, controlSince, connectingSince;
    bool playing = false;
};

AirPlaySinks::AirPlaySinks(AppModel& model, PasswordFor passwordFor,
                           std::function<void(int)> askPassword)
    : model_(model), passwordFor_(std::move(passwordFor)), askPassword_(std::move(askPassword)) {}

AirPlaySinks::~AirPlaySinks() {
    timer_.reset();
    entries_.clear();  // sinks go before the connection that holds them
    host_.reset();
}

bool AirPlaySinks::serverCanHost() {
    // Only where the model plays through the sound server itself (never a stand-in layer),
    // which then is the one $PULSE_SERVER names.
    // A PipeWire that runs beside PulseAudio (for screen sharing, say) carries no sound.
    auto* pulse = dynamic_cast<PulseAudioSystem*>(&audioSystem());
    if (!pulse || !pulse->isPipeWire()) return false;
    return RaopSinkHost::looksAvailable(sinkPulseAddress());
}

RaopSinkHost* AirPlaySinks::host() {
    // A connection the server ended (it restarted) makes no more sinks; the sinks made on it
    // keep it alive until they go.
    if (host_ && host_->broken()) host_.reset();
    if (!host_) host_ = RaopSinkHost::connect(sinkPulseAddress(), "Ondrel AirPlay");
    return host_.get();
}

std::optional<std::string> AirPlaySinks::deviceUID(int slot) const {
    auto found = entries_.find(slot);
    if (found == entries_.end() || !found->second->listed) return std::nullopt;
    return found->second->uid;
}

double AirPlaySinks::graphRateHz(const Entry& entry) const {
    auto* pulse = dynamic_cast<PulseAudioSystem*>(&audioSystem());
    // 0 until the graph has run the engine's stream on the sink: the usual rate is taken.
    return pulse && entry.listed ? pulse->graphClock(entry.device).rateHz : 0.0;
}

void AirPlaySinks::setStatus(int slot, const AirPlayStatus& status) {
    const RowState* row = sinkRowIn(model_, slot);
    if (!row || row->airplayStatus == status) return;
    const bool streaming = status.kind == AP::streaming;
    // A streaming row's latency is set from its graph's rate (followGraphRate); any other
    // row plays nothing to be timed.
    const bool latencyGoes = !streaming && row->streamLatencyMs != 0.0;
    model_.updateRow(slot, [&status, streaming](RowState& r) {
        r.airplayStatus = status;
        if (!streaming) r.streamLatencyMs = 0.0;
        if (streaming) {
            r.connectingSince.reset();
            r.connectStalled = false;
        }
    });
    if (latencyGoes) model_.pushDelays();
}

void AirPlaySinks::followGraphRate(int slot, const Entry& entry) {
    const RowState* row = sinkRowIn(model_, slot);
    if (!row || !row->airplayIs(AP::streaming)) return;
    const double rateHz = graphRateHz(entry);
    const double latencyMs = airplaySinkBeyondReportMs(rateHz);
    // Figures a rounding apart are the same rate.
    if (std::fabs(row->streamLatencyMs - latencyMs) < 0.01) return;
    char graph[64];
    if (rateHz > 0) {
        std::snprintf(graph, sizeof graph, "%.0f Hz: %.2f ms", rateHz, latencyMs);
    } else {
        std::snprintf(graph, sizeof graph, "a rate not known yet: %.2f ms", latencyMs);
    }
    logSystemf(LogLevel::info, "airplay",
               "%{private}s plays in a graph at %s beyond its sink's report",
               {entry.receiver.name, graph});
    model_.updateRow(slot, [latencyMs](RowState& r) { r.streamLatencyMs = latencyMs; });
    model_.pushDelays();
}

void AirPlaySinks::start(int slot, const AirPlayReceiver& receiver) {
    stop(slot);
    auto entry = std::make_unique<Entry>();
    entry->receiver = receiver;
    entry->plan = planAirPlaySink(receiver);
    entry->password = passwordFor_(receiver.id);
    entry->uid = airplaySinkUID(receiver.id);
    Entry& made = *entry;
    entries_[slot] = std::move(entry);
    const double now = monotonicNow();
    model_.updateRow(slot, [now](RowState& row) {
        row.airplayStatus = AirPlayStatus::of(AP::connecting);
        row.connectingSince = now;
        row.connectStalled = false;
    });
    if (made.plan.refusal) {
        made.held = true;
        setStatus(slot, AirPlayStatus::failed(*made.plan.refusal));
        return;
    }
    if (made.plan.needsPassword && !made.password) {
        made.held = true;
        setStatus(slot, AirPlayStatus::of(AP::passwordRequired));
        askPassword_(slot);
        return;
    }
    make(slot, made);
    if (!timer_) timer_ = std::make_unique<RepeatingTimer>(watchIntervalSec, [this] { watch(); });
}

bool AirPlaySinks::make(int slot, Entry& entry) {
    entry.sink.reset();
    entry.listed = false;
    entry.closedSince.reset();
    entry.openSince.reset();
    entry.controlSince.reset();
    entry.connectingSince.reset();
    entry.madeAt = monotonicNow();
    RaopSinkSetup setup;
    setup.host = entry.receiver.host.value_or("");
    setup.port = entry.receiver.port;
    setup.transport = entry.plan.transport;
    setup.encryption = entry.plan.encryption;
    setup.codec = entry.plan.codec;
    setup.password = entry.password;
    setup.nodeName = entry.uid;
    setup.description = entry.receiver.name;
    setup.senderName = sinkSenderName();
    std::string error = "the sound server cannot make AirPlay sinks";
    if (RaopSinkHost* sinks = host()) entry.sink = sinks->load(setup, error);
    if (!entry.sink) {
        setStatus(slot, AirPlayStatus::failed(error));
        return false;
    }
    return true;
}

void AirPlaySinks::remake(int slot, Entry& entry, const std::string& why) {
    logSystemf(LogLevel::notice, "airplay", "the sink for %{private}s is made again: %s",
               {entry.receiver.name, why});
    drop(slot, entry);
    make(slot, entry);
}

void AirPlaySinks::drop(int slot, Entry& entry) {
    MultiOutputEngine& engine = model_.engine();
    if (engine.outputDeviceUID(slot) == entry.uid) {
        try {
            engine.setOutputDevice(slot, std::nullopt);
        } catch (const std::exception&) {
        }
    }
    entry.sink.reset();
    entry.listed = false;
}

void AirPlaySinks::stop(int slot) {
    auto found = entries_.find(slot);
    if (found == entries_.end()) return;
    drop(slot, *found->second);
    entries_.erase(found);
    if (entries_.empty()) timer_.reset();
}

void AirPlaySinks::stopAll() {
    while (!entries_.empty()) stop(entries_.begin()->first);
}

const RaopSockets& AirPlaySinks::sockets() {
    if (!tickSockets_) tickSockets_ = RaopSockets::read();
    return *tickSockets_;
}

void AirPlaySinks::watch() {
    const double now = monotonicNow();
    tickSockets_.reset();
    // A copy of the slots: a password request may stop and start rows.
    std::vector<int> slots;
    for (const auto& entry : entries_) slots.push_back(entry.first);
    for (int slot : slots) {
        auto found = entries_.find(slot);
        if (found != entries_.end() && !found->second->held) watchOne(slot, *found->second, now);
    }
    tickSockets_.reset();
}

void AirPlaySinks::watchOne(int slot, Entry& entry, double now) {
    if (!entry.sink || entry.sink->ended()) {
        // The last make failed, or the server ended the module: once a second.
        if (now - entry.madeAt >= 1.0) make(slot, entry);
        return;
    }
    if (!entry.listed) {
        if (const std::optional<AudioDevice> device = AudioDevices::find(entry.uid)) {
            entry.listed = true;
            entry.device = device->id;
            model_.pushRow(slot);
        } else if (now - entry.madeAt > unansweredAfterSec) {
            setStatus(slot,
                      AirPlayStatus::failed("the sound server did not list the AirPlay sink"));
            make(slot, entry);
        }
        return;
    }
    const RowState* row = sinkRowIn(model_, slot);
    if (!row || !row->connected) {
        entry.openSince.reset();
        if (!entry.closedSince) entry.closedSince = now;
        if (now - *entry.closedSince > unansweredAfterSec) {
            // The engine could not play to the sink: a fresh one.
            setStatus(slot, AirPlayStatus::failed("the AirPlay sink did not open"));
            remake(slot, entry, "the sink did not open");
        }
        return;
    }
    entry.closedSince.reset();
    if (!entry.openSince) entry.openSince = now;

    const RaopSink::Link link = entry.sink->link(sockets());
    using C = RaopSink::Connection;
    if (link.control == C::established && link.audio) {
        entry.playing = true;
        entry.controlSince.reset();
        setStatus(slot, AirPlayStatus::of(AP::streaming));
        followGraphRate(slot, entry);
        return;
    }
    if (entry.playing) {
        // It played and the connection broke: the receiver went away or restarted.
        entry.playing = false;
        setStatus(slot, AirPlayStatus::of(AP::connecting));
        remake(slot, entry, "the receiver dropped the connection");
        return;
    }
    if (link.control == C::established) {
        entry.connectingSince.reset();
        if (!entry.controlSince) entry.controlSince = now;
        if (now - *entry.controlSince > withheldAfterSec) {
            // Connected, and the stream never set up: the receiver wants a password.
            entry.held = true;
            drop(slot, entry);
            setStatus(slot, AirPlayStatus::of(AP::passwordRequired));
            askPassword_(slot);
        }
        return;
    }
    if (link.control == C::connecting) {
        if (!entry.connectingSince) entry.connectingSince = now;
        if (now - *entry.connectingSince > unansweredAfterSec) {
            setStatus(slot, AirPlayStatus::failed("the receiver does not answer"));
            remake(slot, entry, "the receiver does not answer");
        }
        return;
    }
    if (now - *entry.openSince > refusedAfterSec) {
        setStatus(slot, AirPlayStatus::failed("the receiver refused the connection"));
        remake(slot, entry, "the receiver refused the connection");
    }
}

}  // namespace ondrel
