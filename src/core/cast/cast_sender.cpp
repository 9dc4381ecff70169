#include "core/cast/cast_sender.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <semaphore>
#include <vector>

#include "core/airplay/airplay_sender.h"
#include "core/cast/cast_app.h"
#include "core/cast/cast_channel.h"
#include "core/cast/cast_json.h"
#include "core/netout/network_identity.h"
#include "platform/bonjour/local_network.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "platform/text/percent_encoding.h"
#include "platform/text/utf8.h"

namespace ondrel {

using Kind = CastSenderStatus::Kind;

namespace {

constexpr const char* kTraceVar = "ONDREL_CAST_DEBUG";

CastSender::Options withDefaults(CastSender::Options options) {
    if (!options.makeChannel) options.makeChannel = castapp::makeChannel;
    if (!options.localAddress) options.localAddress = localAddressToward;
    return options;
}

// Text from outside (track records) made safe to put into JSON.
std::string jsonText(const std::string& text) {
    return decodeUtf8Lossy(text);
}

}  // namespace

std::string CastSenderStatus::text() const {
    switch (kind) {
        case Kind::failed:
            return "failed(" + reason + ")";
        case Kind::connecting:
            return "connecting";
        case Kind::buffering:
            return "buffering";
        case Kind::streaming:
            return "streaming";
        case Kind::unreachable:
            return "unreachable";
        case Kind::replaced:
            return "replaced";
        case Kind::stopped:
            return "stopped";
    }
    return {};
}

CastSender::CastSender(CastDevice device, CastRender render)
    : CastSender(std::move(device), std::move(render), Options{}) {}

CastSender::CastSender(CastDevice device, CastRender render, Options options)
    : device_(std::move(device)),
      render_(std::move(render)),
      options_(withDefaults(std::move(options))),
      queue_(dispatcher().makeSerialQueue("ondrel.cast.sender")),
      server_(std::make_shared<CastStreamServer>()) {}

CastSender::~CastSender() {
    if (pump_) (void)pump_->stop(pumpExitWaitSec);
    server_->stop();
    if (channel_) channel_->close();
}

// ---- flags shared with the pump ----

bool CastSender::isRunning() {
    std::lock_guard guard(lock_);
    return running_;
}

void CastSender::setRunning(bool value) {
    std::lock_guard guard(lock_);
    running_ = value;
}

void CastSender::setAudibleClient(std::optional<int> client) {
    std::lock_guard guard(lock_);
    audibleClient_ = client;
}

std::optional<int> CastSender::audibleClient() {
    std::lock_guard guard(lock_);
    return audibleClient_;
}

void CastSender::after(double seconds, std::function<void(CastSender&)> work) {
    std::weak_ptr<CastSender> weak = weak_from_this();
    queue_->asyncAfter(seconds, [weak, work = std::move(work)] {
        if (const auto self = weak.lock()) work(*self);
    });
}

// ---- public face ----

void CastSender::start() {
    queue_->async([self = shared_from_this()] { self->startOnQueue(); });
}

void CastSender::stop() {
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

void CastSender::send(const AirPlayMetadata& metadata) {
    queue_->async([self = shared_from_this(), metadata] {
        self->meta_ = metadata;
        self->server_->setArtwork(metadata.artworkFile);
    });
}

size_t CastSender::pendingRateRequests() const {
    return rateRequests_.size();
}

size_t CastSender::pendingStatusRequests() const {
    return statusSentAt_.size();
}

// ---- the conversation ----

void CastSender::report(const Status& status) {
    if (lastStatus_ == status) return;
    lastStatus_ = status;
    std::weak_ptr<CastSender> weak = weak_from_this();
    mainQueue().async([weak, status] {
        const auto self = weak.lock();
        if (self && self->onStatus) self->onStatus(status);
    });
}

void CastSender::publishLatency(double seconds) {
    std::weak_ptr<CastSender> weak = weak_from_this();
    const double ms = seconds * 1000.0;
    mainQueue().async([weak, ms] {
        const auto self = weak.lock();
        if (self && self->onLatency) self->onLatency(ms);
    });
}

void CastSender::failAndFinish(const Status& status, bool stopTV) {
    if (!isRunning()) return;
    report(status);
    finish(stopTV);
}

void CastSender::startOnQueue() {
    if (isRunning() || ended_) return;
    if (!device_.host) {
        report(Status::failed("unresolved host"));
        return;
    }
    // Only the device may fetch the stream; a host that does not resolve leaves the server
    // serving no one (the channel will not reach it either).
    if (const auto address = literalIPv4(*device_.host)) server_->setAllowedPeer(*address);
    std::weak_ptr<CastSender> weak = weak_from_this();
    server_->onStreamClient = [weak] {
        if (const auto self = weak.lock()) {
            self->queue_->async([self] { self->streamFetched(); });
        }
    };
    try {
        server_->start(options_.streamPort);
    } catch (const CastStreamServer::ServerError& error) {
        report(Status::failed("cannot serve the stream: " + error.describe()));
        return;
    }
    setRunning(true);
    report(Status::of(Kind::connecting));

    publisher_.published = controller_.target;
    publisher_.publishedAt = monotonicNow();
    publishLatency(controller_.target);

    startPump();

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

    after(loadDeadlineSec, [](CastSender& self) {
        if (self.isRunning() && !self.loadSent_) {
            self.failAndFinish(Status::failed("the TV did not start its player"), true);
        }
    });
}

void CastSender::channelReady() {
    if (!isRunning() || !channel_) return;
    launchRequestID_ = castapp::launch(*channel_, appID);
}

void CastSender::handle(const CastMessage& message) {
    if (!isRunning()) return;
    const nlohmann::json payload = message.json();
    const std::string type = castjson::text(payload, "type").value_or("");
    const std::optional<int64_t> requestID = castjson::integer(payload, "requestId");
    if (type == "RECEIVER_STATUS") {
        receiverStatus(payload);
    } else if (type == "LAUNCH_ERROR") {
        const std::string reason = castjson::text(payload, "reason").value_or("refused");
        failAndFinish(Status::failed("the TV would not start its player (" + reason + ")"), false);
    } else if (type == "MEDIA_STATUS") {
        mediaStatus(payload);
    } else if (type == "LOAD_FAILED" || type == "LOAD_CANCELLED") {
        loadFailed();
    } else if (type == "INVALID_REQUEST") {
        if (requestID && rateRequests_.contains(*requestID)) {
            rateRefused(*requestID);
        } else if (requestID == loadRequestID_) {
            loadFailed();
        }
    } else if (type == "CLOSE") {
        if (transportID_ && message.source == *transportID_) {
            failAndFinish(Status::of(Kind::replaced), false);
        }
    }
}

void CastSender::receiverStatus(const nlohmann::json& payload) {
    if (!sessionID_) {
        if (!launchRequestID_ || !channel_) return;
        const auto app = castapp::launchedApp(payload, appID);
        if (!app) return;
        sessionID_ = app->sessionID;
        transportID_ = app->transportID;
        castapp::connect(*channel_, app->transportID);
        load(channel_, app->transportID);
        return;
    }
    if (castapp::sessionReplaced(payload, *sessionID_)) {
        failAndFinish(Status::of(Kind::replaced), false);
    }
}

std::string CastSender::encodeArtworkPath(const std::string& path) {
    return percentEncodeAlphanumerics(path);
}

void CastSender::load(const std::shared_ptr<CastLink>& channel, const std::string& transport) {
    const std::optional<std::string> address =
        device_.host ? options_.localAddress(*device_.host) : std::nullopt;
    if (!address) {
        failAndFinish(Status::failed("no network path to the TV"), true);
        return;
    }
    const std::string base = "http://" + *address + ":" + std::to_string(server_->advertisedPort());
    const std::string url = base + "/stream.wav";

    nlohmann::json metadata = {{"metadataType", 3}};
    metadata["title"] = meta_ ? jsonText(meta_->title) : std::string("Ondrel");
    if (meta_ && !meta_->artist.empty()) metadata["artist"] = jsonText(meta_->artist);
    if (meta_ && !meta_->album.empty()) metadata["albumName"] = jsonText(meta_->album);
    if (meta_ && meta_->artworkFile) {
        metadata["images"] = nlohmann::json::array(
            {{{"url", base + "/art?f=" + encodeArtworkPath(*meta_->artworkFile)}}});
    }
    const nlohmann::json media = {{"contentId", url},
                                  {"contentUrl", url},
                                  {"streamType", "LIVE"},
                                  {"contentType", "audio/wav"},
                                  {"metadata", metadata}};
    loadRequestID_ = channel->send(transport, CastChannel::mediaNamespace,
                                   {{"type", "LOAD"}, {"autoplay", true}, {"media", media}});
    loadSent_ = true;
    report(Status::of(Kind::buffering));

    after(fetchDeadlineSec, [](CastSender& self) {
        if (self.isRunning() && self.server_->clientsServed() == 0) {
            self.failAndFinish(Status::of(Kind::unreachable), true);
        }
    });
    after(catchUpDeadlineSec, [](CastSender& self) {
        if (self.isRunning() && !self.controller_.locked && self.server_->clientsServed() >= 1) {
            self.failAndFinish(Status::failed("the TV never caught up"), true);
        }
    });
    startPolling(transport);
}

void CastSender::loadFailed() {
    if (!isRunning()) return;
    if (server_->clientsServed() == 0) {
        failAndFinish(Status::of(Kind::unreachable), true);
    } else {
        failAndFinish(Status::failed("the TV could not play the stream"), true);
    }
}

void CastSender::streamFetched() {
    if (!isRunning()) return;
    if (server_->clientsServed() >= 2 && controller_.locked) resetAfterRefetch();
}

// ---- the pump ----

void CastSender::startPump() {
    NetworkPump::Options options;
    options.threadName = "CastPump";
    options.sampleRate = streamSampleRate;
    options.blockFrames = pumpFrames;
    options.clock = options_.pumpClock;
    std::weak_ptr<CastSender> weak = weak_from_this();
    if (CastChannel::debug()) {
        options.trace = [weak](double rms) {
            const auto self = weak.lock();
            char line[96];
            std::snprintf(line, sizeof line, "[cast-pump] rendered rms=%.4f audible=%d", rms,
                          self && self->audibleClient() ? 1 : 0);
            traceLine(kTraceVar, line);
        };
    }
    // Silence until the device plays in time: the pump's blocks go out only once audible, and
    // only to the client that was timed (a device that fetches the stream again starts over
    // before this queue hears of it).
    auto silence = std::make_shared<std::vector<uint8_t>>(pumpFrames * 4, 0);
    pump_ = std::make_unique<NetworkPump>(
        std::move(options), render_,
        [weak, server = server_, silence](const NetworkPump::Block& block) {
            const auto self = weak.lock();
            if (!self) return false;
            if (const std::optional<int> client = self->audibleClient()) {
                server->writeFor(*client, block.pcm.data(), block.pcm.size());
            } else {
                server->write(silence->data(), block.pcm.size());
            }
            return true;
        });
    pump_->start();
}

// ---- the end ----

void CastSender::finish(bool stopTV, std::function<void()> then) {
    setRunning(false);
    ended_ = true;
    setAudibleClient(std::nullopt);
    if (pump_) (void)pump_->stop(pumpExitWaitSec);
    ++pollGeneration_;
    server_->stop();
    std::shared_ptr<CastLink> channel = std::move(channel_);
    channel_.reset();
    castapp::end(std::move(channel), stopTV ? sessionID_ : std::nullopt, *queue_, fallbackCloseSec,
                 std::move(then));
}

}  // namespace ondrel
