#include "core/cast/cast_channel.h"

#include <algorithm>
#include <cstdlib>

#include "platform/clock/clock.h"
#include "platform/log/log.h"

namespace ondrel {
namespace {

constexpr size_t kTracedPayloadChars = 600;

// The first `count` characters (code points) of UTF-8 text.
std::string_view firstCharacters(std::string_view text, size_t count) {
    size_t pos = 0;
    for (size_t seen = 0; pos < text.size() && seen < count; ++seen) {
        ++pos;
        while (pos < text.size() && (static_cast<uint8_t>(text[pos]) & 0xC0) == 0x80) ++pos;
    }
    return text.substr(0, pos);
}

std::string typeOf(const nlohmann::json& payload) {
    if (!payload.is_object()) return {};
    const auto it = payload.find("type");
    return (it != payload.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

bool takesNoRequestID(const std::string& type) {
    return type == "CONNECT" || type == "CLOSE" || type == "PING" || type == "PONG";
}

}  // namespace

bool CastChannel::debug() {
    static const bool on = std::getenv("ONDREL_CAST_DEBUG") != nullptr;
    return on;
}

std::shared_ptr<CastChannel> CastChannel::make(const std::string& host, int port,
                                               std::shared_ptr<Queue> deliveryQueue) {
    const auto clamped = static_cast<uint16_t>(std::clamp(port, 0, 65535));
    return std::shared_ptr<CastChannel>(new CastChannel(host, clamped, std::move(deliveryQueue)));
}

CastChannel::CastChannel(const std::string& host, uint16_t port,
                         std::shared_ptr<Queue> deliveryQueue)
    : port_(port),
      connQueue_(dispatcher().makeSerialQueue("ondrel.cast.connection")),
      deliveryQueue_(std::move(deliveryQueue)),
      // Cast devices present self-signed certificates: the channel cannot check them.
      connection_(TlsConnection::to(
          host, port,
          TlsOptions{.verifyPeer = false, .connectTimeoutSec = connectTimeoutSec, .tcp = {}})),
      lastHeard_(monotonicNow()) {}

CastChannel::~CastChannel() {
    connection_->cancel();
}

void CastChannel::start() {
    std::weak_ptr<CastChannel> weak = weak_from_this();
    connection_->setStateHandler([weak](TlsConnection::State state, const std::string& error) {
        if (const auto self = weak.lock()) self->stateChanged(state, error);
    });
    connection_->start(connQueue_);
}

void CastChannel::stateChanged(TlsConnection::State state, const std::string& error) {
    switch (state) {
        case TlsConnection::State::ready:
            wasReady_ = true;
            receive();
            scheduleHeartbeat();
            deliveryQueue_->async([self = shared_from_this()] {
                if (self->onReady) self->onReady();
            });
            break;
        case TlsConnection::State::failed:
            // Before the session was up this is a connect failure (refused, unreachable, the
            // time-out, a failed handshake); afterwards the device ended the stream.
            lose(wasReady_ ? "the TV closed the connection" : "cannot reach the TV: " + error);
            break;
        default:
            break;
    }
}

void CastChannel::receive() {
    std::weak_ptr<CastChannel> weak = weak_from_this();
    connection_->receive(readBytes, [weak](std::string chunk, bool endOfStream,
                                           const std::optional<std::string>& error) {
        if (const auto self = weak.lock()) self->received(chunk, endOfStream, error);
    });
}

void CastChannel::received(const std::string& chunk, bool endOfStream,
                           const std::optional<std::string>& error) {
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
    }
    if (!chunk.empty()) {
        auto messages = reader_.append(chunk);
        if (!messages) {
            lose("the TV sent something that is not a Cast message");
            return;
        }
        {
            // Any data that parses counts as a sign of life, also half a frame.
            std::lock_guard guard(lock_);
            lastHeard_ = monotonicNow();
        }
        for (CastMessage& message : *messages) {
            const bool heartbeat = message.namespace_ == heartbeatNamespace;
            if (heartbeat && typeOf(message.json()) == "PING") {
                send(message.source, heartbeatNamespace, {{"type", "PONG"}});
                continue;
            }
            if (debug() && !heartbeat) {
                traceLine("ONDREL_CAST_DEBUG",
                          "[cast] <- " +
                              std::string(firstCharacters(message.payload, kTracedPayloadChars)));
            }
            deliveryQueue_->async([self = shared_from_this(), message = std::move(message)] {
                if (self->onMessage) self->onMessage(message);
            });
        }
    }
    if (!endOfStream && !error) {
        receive();
    } else {
        lose("the TV closed the connection");
    }
}

void CastChannel::scheduleHeartbeat() {
    std::weak_ptr<CastChannel> weak = weak_from_this();
    connQueue_->asyncAfter(heartbeatPeriodSec, [weak] {
        if (const auto self = weak.lock()) self->heartbeatTick();
    });
}

void CastChannel::heartbeatTick() {
    double heard = 0;
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        heard = lastHeard_;
    }
    // Liveness is measured on the monotonic clock, so a wall-clock step cannot fake or hide
    // a silence.
    if (monotonicNow() - heard > silenceLimitSec) {
        lose("lost the TV (no answer for " + std::to_string(static_cast<int>(silenceLimitSec)) +
             " s)");
        return;
    }
    send(receiverID, heartbeatNamespace, {{"type", "PING"}});
    scheduleHeartbeat();
}

std::optional<int64_t> CastChannel::send(const std::string& destination,
                                         const std::string& namespace_, nlohmann::json payload,
                                         std::function<void()> completion) {
    const std::string type = typeOf(payload);
    std::optional<int64_t> requestID;
    if (payload.is_object() && !takesNoRequestID(type) && !payload.contains("requestId")) {
        std::lock_guard guard(lock_);
        requestID = nextRequestID_++;
        payload["requestId"] = *requestID;
    }
    std::string text;
    try {
        text = payload.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not UTF-8 cannot be a payload; nothing is sent
    }
    if (debug() && type != "PING" && type != "PONG" && type != "GET_STATUS") {
        traceLine("ONDREL_CAST_DEBUG", "[cast] -> " + destination + " " + text);
    }
    const CastMessage message{senderID, destination, namespace_, std::move(text)};
    TlsConnection::SendCompletion done;
    if (completion) {
        done = [completion = std::move(completion)](const std::optional<std::string>&) {
            completion();
        };
    }
    connection_->send(message.framed(), std::move(done));
    return requestID;
}

void CastChannel::lose(const std::string& reason) {
    if (!end()) return;
    deliveryQueue_->async([self = shared_from_this(), reason] {
        if (self->onLost) self->onLost(reason);
    });
}

void CastChannel::close() {
    end();
}

bool CastChannel::end() {
    {
        std::lock_guard guard(lock_);
        if (closed_) return false;
        closed_ = true;
    }
    connection_->cancel();
    return true;
}

}  // namespace ondrel
