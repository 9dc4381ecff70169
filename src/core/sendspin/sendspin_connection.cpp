#include "core/sendspin/sendspin_connection.h"

#include <algorithm>

#include "platform/clock/host_clock.h"
#include "platform/text/utf8.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel {
namespace {

using Opcode = WebSocketFrame::Opcode;

std::vector<uint8_t> closePayload(uint16_t code) {
    return {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF)};
}

bool isControl(uint8_t opcode) {
    return opcode == 0x8 || opcode == 0x9 || opcode == 0xA;
}

// Opcodes 3-7 and 11-15 are reserved for extensions, and none is negotiated.
bool isReservedOpcode(uint8_t opcode) {
    return (opcode >= 0x3 && opcode <= 0x7) || opcode >= 0xB;
}

}  // namespace

SendspinConnection::SendspinConnection(AcceptedSocket socket, int64_t id, Limits limits)
    : socket_(std::move(socket)),
      id_(id),
      limits_(limits),
      // Assembly is always capped: by the caller's limit, and never above the frame ceiling.
      messageCap_(
          std::clamp<int64_t>(limits.maxMessage.value_or(maxFramePayload), 0, maxFramePayload)),
      lastInbound_(hostSeconds()) {}

// A connection whose reader never ran still owns its socket, which closes with it.
SendspinConnection::~SendspinConnection() = default;

bool SendspinConnection::isValidCloseCode(uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

std::vector<uint8_t> SendspinConnection::closeEcho(std::span<const uint8_t> received) {
    if (received.empty()) return {};
    if (received.size() < 2) return closePayload(closeProtocolError);
    const auto code = static_cast<uint16_t>((received[0] << 8) | received[1]);
    if (!isValidCloseCode(code)) return closePayload(closeProtocolError);
    // The reason after the code is UTF-8 text like any text message.
    const std::string reason(received.begin() + 2, received.end());
    return closePayload(isValidUtf8(reason) ? code : closeInvalidData);
}

void SendspinConnection::sendText(std::string_view text) {
    queueControl({WebSocketFrame::encode(Opcode::text, text), {}});
}

void SendspinConnection::sendTextBuilding(TextBuilder build) {
    queueControl({{}, std::move(build)});
}

void SendspinConnection::sendPing() {
    queueControl({WebSocketFrame::encode(Opcode::ping, ""), {}});
}

void SendspinConnection::sendBinary(std::span<const uint8_t> message) {
    std::vector<uint8_t> frame = WebSocketFrame::encode(Opcode::binary, message);
    const auto size = static_cast<int64_t>(frame.size());
    std::lock_guard guard(lock_);
    if (!isOpen_ || closingSince_) return;
    if (audioBytes_ + size <= audioQueueBudget) {
        audio_.push_back(std::move(frame));
        audioBytes_ += size;
    } else {
        ++droppedFrames_;
    }
    flushLocked();
}

void SendspinConnection::close(std::optional<uint16_t> code) {
    std::lock_guard guard(lock_);
    if (!isOpen_) return;
    if (!code) {
        shutDownLocked(true);
        return;
    }
    if (closingSince_) return;
    // Shutting the socket here would cut off a frame being written, or reset the connection
    // under the close frame: a peer then sees the connection drop without the code. The
    // reader writes the frame out and ends the socket.
    control_.clear();
    audio_.clear();
    audioBytes_ = 0;
    control_.push_back({WebSocketFrame::encode(Opcode::close, closePayload(*code)), {}});
    closingSince_ = hostSeconds();
    flushLocked();
}

int64_t SendspinConnection::droppedFrames() const {
    std::lock_guard guard(lock_);
    return droppedFrames_;
}

double SendspinConnection::lastInbound() const {
    std::lock_guard guard(lock_);
    return lastInbound_;
}

bool SendspinConnection::isOpen() const {
    std::lock_guard guard(lock_);
    return isOpen_ && !closingSince_;
}

void SendspinConnection::queueControl(ControlItem item) {
    std::lock_guard guard(lock_);
    queueControlLocked(std::move(item));
}

void SendspinConnection::queueControlLocked(ControlItem item) {
    if (!isOpen_ || closingSince_) return;
    // Never dropped one by one: a peer that lets control frames pile up loses the connection.
    if (limits_.maxControlQueue &&
        static_cast<int64_t>(control_.size()) >= *limits_.maxControlQueue) {
        shutDownLocked(true);
        return;
    }
    control_.push_back(std::move(item));
    flushLocked();
}

void SendspinConnection::flushLocked() {
    while (isOpen_) {
        if (inFlightSent_ == inFlight_.size()) {
            inFlight_.clear();
            inFlightSent_ = 0;
            if (!control_.empty()) {
                ControlItem item = std::move(control_.front());
                control_.pop_front();
                inFlight_ = item.build ? WebSocketFrame::encode(Opcode::text, item.build())
                                       : std::move(item.frame);
            } else if (!audio_.empty()) {
                inFlight_ = std::move(audio_.front());
                audio_.pop_front();
                audioBytes_ -= static_cast<int64_t>(inFlight_.size());
            } else {
                return;
            }
        }
        while (inFlightSent_ < inFlight_.size()) {
            const auto wrote = socket_.sendNow(
                std::span(inFlight_.data() + inFlightSent_, inFlight_.size() - inFlightSent_));
            if (!wrote) {
                shutDownLocked(true);
                return;
            }
            if (*wrote == 0) return;
            inFlightSent_ += *wrote;
        }
    }
}

void SendspinConnection::shutDownLocked(bool shutdownSocket) {
    if (!isOpen_) return;
    isOpen_ = false;
    if (shutdownSocket) socket_.shutDown();
    control_.clear();
    audio_.clear();
    audioBytes_ = 0;
    inFlight_.clear();
    inFlight_.shrink_to_fit();
    inFlightSent_ = 0;
}

SendspinConnection::Step SendspinConnection::handle(std::vector<WebSocketFrame::Frame>& frames,
                                                    int64_t arrivalUs) {
    const auto queueClose = [this](std::vector<uint8_t> payload) {
        queueControl({WebSocketFrame::encode(Opcode::close, payload), {}});
    };
    for (auto& frame : frames) {
        const uint8_t op = frame.opcode;
        // Every frame from a client is masked, and without extensions no reserved bit or
        // opcode may be used.
        if (!frame.masked || frame.reserved != 0 || isReservedOpcode(op)) {
            queueClose(closePayload(closeProtocolError));
            return Step::stop;
        }
        if (isControl(op)) {
            if (!frame.fin || frame.payload.size() > maxControlPayload) {
                queueClose(closePayload(closeProtocolError));
                return Step::stop;
            }
            if (op == 0xA) continue;
            if (op == 0x9) {
                queueControl({WebSocketFrame::encode(Opcode::pong, frame.payload), {}});
                continue;
            }
            queueClose(closeEcho(frame.payload));
            return Step::stop;
        }
        if (op == 0x0) {
            // A continuation belongs to an open fragmented message; without one it is a
            // protocol error, never a message of its own.
            if (messageOpcode_ < 0) {
                queueClose(closePayload(closeProtocolError));
                return Step::stop;
            }
        } else {
            // A new message may not start inside a fragmented one.
            if (messageOpcode_ >= 0) {
                queueClose(closePayload(closeProtocolError));
                return Step::stop;
            }
            message_.clear();
            messageOpcode_ = op;
        }
        if (static_cast<int64_t>(message_.size() + frame.payload.size()) > messageCap_) {
            queueClose(closePayload(closeTooLarge));
            return Step::stop;
        }
        message_.insert(message_.end(), frame.payload.begin(), frame.payload.end());
        if (frame.fin) {
            const bool isText = messageOpcode_ == 0x1;
            std::string text;
            if (isText) {
                text.assign(message_.begin(), message_.end());
                if (!isValidUtf8(text)) {
                    queueClose(closePayload(closeInvalidData));
                    return Step::stop;
                }
            }
            message_.clear();
            messageOpcode_ = -1;
            if (isText && onText_) onText_(text, arrivalUs);
        }
    }
    return Step::goOn;
}

void SendspinConnection::run(std::vector<uint8_t> leftover, const std::function<void()>& onEnded) {
    WebSocketFrame::Parser parser(messageCap_);
    bool ended = false;
    if (!leftover.empty()) {
        const int64_t arrivalUs = SendspinProtocol::nowUs();
        auto frames = parser.append(leftover);
        if (!frames || handle(*frames, arrivalUs) == Step::stop) ended = true;
    }
    uint8_t buffer[readSize];
    while (!ended) {
        bool pending;
        {
            std::lock_guard guard(lock_);
            if (!isOpen_) break;
            flushLocked();
            pending = inFlightSent_ < inFlight_.size();
            if (closingSince_ && isOpen_) {
                if (!pending && control_.empty()) break;  // the close frame is out
                // A peer that never reads does not hold the socket for ever.
                if (hostSeconds() - *closingSince_ > closeLingerMs / 1000.0) {
                    shutDownLocked(true);
                    break;
                }
            }
        }
        // While a frame waits for room, wake as soon as the socket takes bytes again rather
        // than at the next 20 ms turn.
        const auto ready = socket_.wait(pending, flushIntervalMs);
        if (ready.failed) break;
        if (!ready.readable) continue;
        const auto got = socket_.receiveNow(std::span(buffer, sizeof buffer));
        const int64_t arrivalUs = SendspinProtocol::nowUs();
        if (got.status == AcceptedSocket::Status::timedOut) continue;
        if (got.status != AcceptedSocket::Status::data) break;
        {
            std::lock_guard guard(lock_);
            lastInbound_ = hostSeconds();
        }
        auto frames = parser.append(std::span<const uint8_t>(buffer, got.bytes));
        if (!frames) break;  // a frame over the limit ends the connection without a close frame
        if (handle(*frames, arrivalUs) == Step::stop) break;
    }

    bool wasOpen;
    {
        std::lock_guard guard(lock_);
        wasOpen = isOpen_;
        if (isOpen_) {
            flushLocked();  // a close frame queued by the handling goes out as far as it can
            shutDownLocked(false);
        }
        socketClosed_ = true;
    }
    if (onEnded) onEnded();
    // Send our end after whatever was written and read off what the peer still sends until it
    // closes too, so closing does not reset the connection and destroy our last frame.
    if (wasOpen) {
        socket_.closeGracefully(closeLingerMs);
    } else {
        socket_.close();
    }
}

}  // namespace ondrel
