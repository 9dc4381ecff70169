#include "core/cast/cast_sync_sender.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <semaphore>
#include <sstream>

#include "core/airplay/airplay_sender.h"
#include "core/cast/cast_app.h"
#include "core/cast/cast_channel.h"
#include "core/cast/cast_json.h"
#include "core/netout/network_identity.h"
#include "platform/bonjour/local_network.h"
#include "platform/crypto/uuid_text.h"
#include "platform/log/log.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel {

using Kind = CastSenderStatus::Kind;
using SyncChange = CastSyncSession::SyncChange;

namespace {

constexpr const char* kTraceVar = "ONDREL_CAST_DEBUG";

CastSyncSender::Options withDefaults(CastSyncSender::Options options) {
    if (!CastSyncSender::isAppID(options.appID)) {
        const char* fromEnvironment = std::getenv("ONDREL_CAST_SYNC_APP_ID");
        options.appID = (fromEnvironment && CastSyncSender::isAppID(fromEnvironment))
                            ? fromEnvironment
                            : CastSyncSender::defaultAppID;
    }
    if (options.allowedOrigins.empty()) {
        if (const char* listed = std::getenv("ONDREL_CAST_SYNC_ORIGIN")) {
            std::string text = listed;
            std::replace(text.begin(), text.end(), ',', ' ');
            std::istringstream words(text);
            for (std::string word; words >> word;) {
                if (CastSyncSender::isOrigin(word)) options.allowedOrigins.push_back(word);
            }
        }
    }
    if (!options.makeChannel) options.makeChannel = castapp::makeChannel;
    if (!options.localAddress) options.localAddress = localAddressToward;
    if (options.playerName.empty()) options.playerName = networkSenderName();
    return options;
}

SendspinStream::Metadata forStream(const AirPlayMetadata& m) {
    return SendspinStream::Metadata{m.title, m.artist, m.album, m.itemID, m.artworkFile};
}

// A member of the receiver's report as trace text: "-" when absent.
std::string traced(const nlohmann::json* object, const char* key) {
    if (!object || !object->contains(key)) return "-";
    const nlohmann::json& value = (*object)[key];
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

double CastSyncSender::leadMs() {
    return sendspinLeadMs();
}

bool CastSyncSender::isAppID(const std::string& text) {
    if (text.size() != 8) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool CastSyncSender::isOrigin(std::string_view text) {
    for (std::string_view scheme : {"https://", "http://"}) {
        if (!text.starts_with(scheme)) continue;
        const std::string_view rest = text.substr(scheme.size());
        if (rest.empty() || rest.front() == ':') return false;
        return std::all_of(rest.begin(), rest.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':';
        });
    }
    return false;
}

CastSyncSender::CastSyncSender(CastDevice device, CastRender render)
    : CastSyncSender(std::move(device), std::move(render), Options{}) {}

CastSyncSender::CastSyncSender(CastDevice device, CastRender render, Options options)
    : device_(std::move(device)),
      options_(withDefaults(std::move(options))),
      queue_(dispatcher().makeSerialQueue("ondrel.cast.sync")),
      server_(std::make_shared<SendspinWebSocketServer>()),
      stream_(
          std::make_shared<SendspinStream>(server_, leadMs(), "CastSyncPump", std::move(render))),
      serverID_(randomUUIDText()) {}

CastSyncSender::~CastSyncSender() {
    stream_->stopPump();
    server_->stop();
    if (channel_) channel_->close();
}

bool CastSyncSender::isRunning() {
    std::lock_guard guard(lock_);
    return running_;
}

void CastSyncSender::setRunning(bool value) {
    std::lock_guard guard(lock_);
    running_ = value;
}

void CastSyncSender::after(double seconds, std::function<void(CastSyncSender&)> work) {
    std::weak_ptr<CastSyncSender> weak = weak_from_this();
    queue_->asyncAfter(seconds, [weak, work = std::move(work)] {
        if (const auto self = weak.lock()) work(*self);
    });
}

// ---- public face ----

void CastSyncSender::start() {
    queue_->async([self = shared_from_this()] { self->startOnQueue(); });
}

void CastSyncSender::stop() {
    auto signal = std::make_shared<std::binary_semaphore>(0);
    queue_->async([self = shared_from_this(), signal] {
        if (!self->ended_ && self->isRunning()) {
            // Reported first: finishing may release the caller at once, which then expects
            // the status on its next turn of the main queue.
            self->report(Status::of(Kind::stopped));
            self->finish(true, [signal] { signal->release(); });
        } else {
            signal->release();
        }
    });
    (void)signal->try_acquire_for(std::chrono::duration<double>(stopWaitSec));
}

void CastSyncSender::send(const AirPlayMetadata& metadata) {
    queue_->async([self = shared_from_this(), metadata] {
        self->stream_->setMetadata(forStream(metadata));
        if (self->session_.client && self->session_.helloSeen) {
            self->stream_->sendMetadata(*self->session_.client);
        }
    });
}

// ---- the session ----

void CastSyncSender::report(const Status& status) {
    if (lastStatus_ == status) return;
    lastStatus_ = status;
    if (CastChannel::debug()) traceLine(kTraceVar, "[sendspin] status " + status.text());
    std::weak_ptr<CastSyncSender> weak = weak_from_this();
    mainQueue().async([weak, status] {
        const auto self = weak.lock();
        if (self && self->onStatus) self->onStatus(status);
    });
}

void CastSyncSender::failAndFinish(const Status& status, bool stopTV) {
    if (!isRunning()) return;
    report(status);
    finish(stopTV);
}

void CastSyncSender::startOnQueue() {
    if (isRunning() || ended_) return;
    if (!device_.host) {
        report(Status::failed("unresolved host"));
        return;
    }
    // Only the device's receiver may connect back, and only from its own web origin.
    if (const auto address = literalIPv4(*device_.host)) server_->setAllowedPeer(*address);
    server_->setAllowedOrigins(options_.allowedOrigins);
    std::weak_ptr<CastSyncSender> weak = weak_from_this();
    server_->onConnect = [weak](int64_t id) {
        if (const auto self = weak.lock()) {
            self->queue_->async([self, id] { self->clientConnected(id); });
        }
    };
    server_->onText = [weak](int64_t id, const std::string& text, int64_t receivedUs) {
        const auto self = weak.lock();
        if (!self) return;
        // Clock probes are answered here at once, so the answer's timing never waits behind
        // the queue.
        if (SendspinStream::answerClock(text, id, receivedUs, *self->server_)) return;
        self->queue_->async([self, text, id] { self->clientText(text, id); });
    };
    server_->onDisconnect = [weak](int64_t id) {
        if (const auto self = weak.lock()) {
            self->queue_->async([self, id] { self->clientGone(id); });
        }
    };
    try {
        server_->start(options_.sendspinPort);
    } catch (const SendspinWebSocketServer::ServerError& error) {
        report(Status::failed(std::string("cannot serve the stream: socket(\"") + error.what() +
                              "\")"));
        return;
    }
    setRunning(true);
    report(Status::of(Kind::connecting));
    const double latencyMs = leadMs() + latencyExtraMs;
    mainQueue().async([weak, latencyMs] {
        const auto self = weak.lock();
        if (self && self->onLatency) self->onLatency(latencyMs);
    });

    auto channel = options_.makeChannel(*device_.host, device_.port, queue_);
    channel->onReady = [weak] {
        if (const auto self = weak.lock()) self->channelReady();
    };
    channel->onMessage = [weak](const CastMessage& message) {
        if (const auto self = weak.lock()) self->handle(message);
    };
    channel->onLost = [weak](const std::string& reason) {
        if (const auto self = weak.lock()) self->failAndFinish(Status::failed(reason), false);
    };
    channel_ = channel;
    channel->start();

    after(launchDeadlineSec, [](CastSyncSender& self) {
        if (self.isRunning() && !self.transportID_) {
            self.failAndFinish(Status::failed(unavailableReason), true);
        }
    });
}

void CastSyncSender::channelReady() {
    if (!isRunning() || !channel_) return;
    launchRequestID_ = castapp::launch(*channel_, options_.appID);
}

void CastSyncSender::handle(const CastMessage& message) {
    if (!isRunning()) return;
    const nlohmann::json payload = message.json();
    const std::string type = castjson::text(payload, "type").value_or("");
    if (message.namespace_ == sendspinNamespace) {
        receiverReport(payload);
    } else if (type == "RECEIVER_STATUS") {
        receiverStatus(payload);
    } else if (type == "LAUNCH_ERROR" ||
               (type == "INVALID_REQUEST" && launchRequestID_ &&
                castjson::integer(payload, "requestId") == launchRequestID_)) {
        // The device refuses the application (unknown to it, or not allowed): the plain
        // receiver takes over at once rather than after the launch deadlines.
        failAndFinish(Status::failed(unavailableReason), false);
    } else if (type == "CLOSE") {
        if (transportID_ && message.source == *transportID_) {
            failAndFinish(Status::of(Kind::replaced), false);
        }
    }
}

void CastSyncSender::receiverStatus(const nlohmann::json& payload) {
    if (!sessionID_) {
        if (!launchRequestID_ || !channel_) return;
        const auto app = castapp::launchedApp(payload, options_.appID);
        if (!app) return;
        sessionID_ = app->sessionID;
        transportID_ = app->transportID;
        castapp::connect(*channel_, app->transportID);
        report(Status::of(Kind::buffering));
        configRunning_ = true;
        configTick(++configGeneration_);
        after(connectDeadlineSec, [](CastSyncSender& self) {
            if (self.isRunning() && !self.session_.everConnected) {
                self.failAndFinish(Status::of(Kind::unreachable), true);
            }
        });
        after(syncDeadlineSec, [](CastSyncSender& self) {
            if (self.isRunning() && self.session_.everConnected && !self.session_.everSynced &&
                !self.session_.synced) {
                self.failAndFinish(Status::failed("the TV never synced its clock"), true);
            }
        });
        return;
    }
    if (castapp::sessionReplaced(payload, *sessionID_)) {
        failAndFinish(Status::of(Kind::replaced), false);
    }
}

void CastSyncSender::configTick(uint64_t generation) {
    if (generation != configGeneration_ || !configRunning_) return;
    if (!isRunning() || session_.everConnected) {
        configRunning_ = false;
        return;
    }
    sendConfig();
    after(configPeriodSec, [generation](CastSyncSender& self) { self.configTick(generation); });
}

void CastSyncSender::sendConfig() {
    if (!channel_ || !transportID_ || !device_.host) return;
    const auto address = options_.localAddress(*device_.host);
    if (!address) return;  // the next tick tries again
    const nlohmann::json config = {
        {"type", "config"},
        {"serverUrl", "ws://" + *address + ":" + std::to_string(server_->advertisedPort())},
        {"playerId", "ondrel-" + device_.id},
        {"playerName", options_.playerName},
        {"syncDelay", 0},
        {"codecs", nlohmann::json::array({"pcm"})}};
    channel_->send(*transportID_, sendspinNamespace, config);
}

void CastSyncSender::receiverReport(const nlohmann::json& payload) {
    if (castjson::text(payload, "type") != std::optional<std::string>("status")) return;
    const std::string state = castjson::text(payload, "state").value_or("");
    const nlohmann::json* sync = castjson::object(payload, "sync");
    const nlohmann::json* syncInfo = castjson::object(payload, "syncInfo");
    if (CastChannel::debug()) {
        const auto number = [&](const char* key) {
            return syncInfo ? castjson::number(*syncInfo, key).value_or(NAN) : NAN;
        };
        const auto resyncs =
            syncInfo ? castjson::integer(*syncInfo, "resyncCount").value_or(-1) : -1;
        char numbers[128];
        std::snprintf(numbers, sizeof numbers, "syncErrorMs=%.2f drift=%.4f%% resyncs=%lld",
                      number("syncErrorMs"), number("clockDriftPercent"),
                      static_cast<long long>(resyncs));
        traceLine(kTraceVar, "[sendspin] rx state=" + state + " synced=" + traced(sync, "synced") +
                                 " offset=" + traced(sync, "offset") +
                                 " err=" + traced(sync, "error") + " " + numbers +
                                 " msg=" + castjson::text(payload, "message").value_or("") +
                                 " dropped=" + std::to_string(server_->droppedFrames()));
    }
    if (state == "error") {
        failAndFinish(Status::failed(unavailableReason), true);
        return;
    }
    const bool synced = sync && (*sync).contains("synced") && (*sync)["synced"].is_boolean() &&
                        (*sync)["synced"].get<bool>();
    apply(session_.receiverReport(synced, state == "playing"));
}

void CastSyncSender::apply(std::optional<SyncChange> change) {
    if (!change) return;
    if (*change == SyncChange::becameSynced) {
        report(Status::of(Kind::streaming));
        return;
    }
    report(Status::of(Kind::buffering));
    const uint64_t token = ++resyncToken_;
    after(resyncPatience, [token](CastSyncSender& self) {
        if (self.isRunning() && self.resyncToken_ == token && !self.session_.synced) {
            self.failAndFinish(Status::failed("the TV lost the stream"), true);
        }
    });
}

void CastSyncSender::clientConnected(int64_t id) {
    if (!isRunning()) return;
    ++configGeneration_;  // the config has done its work
    configRunning_ = false;
    stream_->clearTarget();  // no audio to an older connection
    const bool wasSynced = session_.synced;
    session_.client = id;
    session_.everConnected = true;
    session_.helloSeen = false;
    session_.streamingTo.reset();
    session_.synced = false;
    apply(wasSynced ? std::optional<SyncChange>(SyncChange::lostSync) : std::nullopt);
}

void CastSyncSender::clientText(const std::string& text, int64_t id) {
    if (!isRunning() || session_.client != id) return;
    const auto message = SendspinProtocol::parse(text);
    if (!message) return;
    if (std::holds_alternative<SendspinProtocol::ClientHello>(*message)) {
        session_.helloSeen = true;
        server_->sendText(SendspinProtocol::serverHello(serverID_, options_.playerName), id);
        stream_->sendMetadata(id);
        after(streamDelaySec, [id](CastSyncSender& self) { self.startStream(id); });
    } else if (std::holds_alternative<SendspinProtocol::ClientGoodbye>(*message)) {
        clientGone(id);
    }
}

void CastSyncSender::startStream(int64_t id) {
    if (!isRunning() || session_.client != id || !session_.helloSeen) return;
    if (session_.streamingTo == id) return;
    session_.streamingTo = id;
    stream_->beginStream(id);
}

void CastSyncSender::clientGone(int64_t id) {
    if (!isRunning() || session_.client != id) return;
    stream_->clearTarget();
    session_.client.reset();
    session_.streamingTo.reset();
    session_.helloSeen = false;
    session_.synced = false;
    apply(SyncChange::lostSync);  // also when it had never synced: the patience starts
}

void CastSyncSender::finish(bool stopTV, std::function<void()> then) {
    if (session_.client && session_.helloSeen) {
        stream_->clearTarget();
        server_->sendText(SendspinProtocol::streamEnd(), *session_.client);
    }
    setRunning(false);
    ended_ = true;
    stream_->stopPump();
    ++configGeneration_;
    configRunning_ = false;
    server_->stop();
    std::shared_ptr<CastLink> channel = std::move(channel_);
    channel_.reset();
    castapp::end(std::move(channel), stopTV ? sessionID_ : std::nullopt, *queue_, fallbackCloseSec,
                 std::move(then));
}

}  // namespace ondrel
