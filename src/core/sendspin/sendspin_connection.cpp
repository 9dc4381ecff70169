#include "core/sendspin/sendspin_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock/host_clock.h"
#include "platform/text/utf8.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel {
namespace {

using Opcode = WebSocketFrame::Opcode;

std::vector<uint8_t> closePayload(uint16_t code) {
    return {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF)};
}

}  // namespace

SendspinConnection::SendspinConnection(int fd, int64_t id, Limits limits)
    : fd_(fd),
      id_(id),
      limits_(limits),
      // Assembly is always capped: by the caller's limit, and never above the frame ceiling.
      messageCap_(
          std::clamp<int64_t>(limits.maxMessage.value_or(maxFramePayload), 0, maxFramePayload)),
      lastInbound_(hostSeconds()) {
    const int flags = fcntl(fd_, F_GETFL, 0);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

SendspinConnection::~SendspinConnection() {
    // A connection whose reader never ran still owns its socket.
    if (!socketClosed_ && fd_ >= 0) ::close(fd_);
}

bool SendspinConnection::isValidCloseCode(uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

std::vector<uint8_t> SendspinConnection::closeEcho(std::span<const uint8_t> received) {
    if (received.size() < 2) return {};
    const auto code = static_cast<uint16_t>((received[0] << 8) | received[1]);
    if (!isValidCloseCode(code)) return {};
    return closePayload(code);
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
    if (!isOpen_) return;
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
    if (code && inFlightSent_ == inFlight_.size()) {
        const auto frame = WebSocketFrame::encode(Opcode::close, closePayload(*code));
        (void)::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    shutDownLocked(true);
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
    return isOpen_;
}

void SendspinConnection::queueControl(ControlItem item) {
    std::lock_guard guard(lock_);
    queueControlLocked(std::move(item));
}

void SendspinConnection::queueControlLocked(ControlItem item) {
    if (!isOpen_) return;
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
            const ssize_t wrote =
                ::send(fd_, inFlight_.data() + inFlightSent_, inFlight_.size() - inFlightSent_,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
            if (wrote > 0) {
                inFlightSent_ += static_cast<std::size_t>(wrote);
                continue;
            }
            if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            shutDownLocked(true);
            return;
        }
    }
}

void SendspinConnection::shutDownLocked(bool shutdownSocket) {
    if (!isOpen_) return;
    isOpen_ = false;
    if (shutdownSocket) ::shutdown(fd_, SHUT_RDWR);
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
        if (op == 0x8 || op == 0x9 || op == 0xA) {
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
                text = decodeUtf8Lossy(std::string_view(
                    reinterpret_cast<const char*>(message_.data()), message_.size()));
            }
            message_.clear();
            messageOpcode_ = -1;
            if (isText && onText_) onText_(text, arrivalUs);
        }
    }
    return Step::goOn;
}

void SendspinConnection::run(std::vector<uint8_t> leftover) {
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
        }
        // While a frame waits for room, wake as soon as the socket takes bytes again rather
        // than at the next 20 ms turn.
        pollfd watch{fd_, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0};
        const int ready = ::poll(&watch, 1, flushIntervalMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0 || !(watch.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        const int64_t arrivalUs = SendspinProtocol::nowUs();
        if (got == 0) break;
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            break;
        }
        {
            std::lock_guard guard(lock_);
            lastInbound_ = hostSeconds();
        }
        auto frames =
            parser.append(std::span<const uint8_t>(buffer, static_cast<std::size_t>(got)));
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
    if (wasOpen) {
        // Send our FIN after whatever was written, and read off what the peer still sends for a
        // moment, so closing does not reset the connection and destroy our last frame.
        ::shutdown(fd_, SHUT_WR);
        const uint64_t until = monotonicTicks() + 100'000'000ull;
        std::size_t drained = 0;
        while (drained < 65536) {
            const uint64_t now = monotonicTicks();
            if (now >= until) break;
            pollfd watch{fd_, POLLIN, 0};
            if (::poll(&watch, 1, static_cast<int>((until - now) / 1'000'000 + 1)) <= 0) break;
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) break;
            drained += static_cast<std::size_t>(got);
        }
    }
    ::close(fd_);
}

}  // namespace ondrel
