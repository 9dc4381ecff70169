#pragma once
// Typed messages over one TCP connection of the remote link: each outgoing message is sent as
// one JSON line, and the incoming bytes are cut into lines by a LineCodec and read back as
// messages. One class serves both ends: the computer holds a
// RemoteConnection<MacMessage, PhoneMessage> per phone, the phone the mirror image. No
// handshake, acknowledgement or retry here.
// Callbacks run on `queue`, the only place the codec is touched; send() and cancel() may be
// called from any thread. Made with std::make_shared (the transport's handlers hold it
// weakly). Releasing it cancels the transport, so no socket outlives its connection.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/dispatch/dispatch.h"
#include "platform/net/tcp_connection.h"
#include "remotekit/remote/line_codec.h"
#include "remotekit/remote/wire_json.h"

namespace ondrel {

template <class Send, class Receive>
class RemoteConnection : public std::enable_shared_from_this<RemoteConnection<Send, Receive>> {
  public:
    using State = TcpConnection::State;

    // The line limit the computer applies to a phone (newline not counted).
    static constexpr int64_t phoneLineBytes = 65'536;
    // Every receive asks the transport for at most this many bytes.
    static constexpr size_t readSize = 65'536;

    // Plain TCP, no delay on small writes, keep-alive probes after 5 idle seconds.
    static TcpOptions tcpParameters() {
        return TcpOptions{.noDelay = true, .keepAlive = true, .keepAliveIdleSeconds = 5};
    }

    RemoteConnection(std::shared_ptr<TcpConnection> connection, std::shared_ptr<Queue> queue,
                     int64_t maxLineBytes)
        : connection_(std::move(connection)), queue_(std::move(queue)), codec_(maxLineBytes) {}

    ~RemoteConnection() {
        if (connection_) connection_->cancel();
    }

    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    const std::shared_ptr<TcpConnection>& connection() const { return connection_; }

    // Set before start(); both are called on the queue.
    std::function<void(Receive message)> onMessage;
    std::function<void(State state)> onState;

    // Cancels the connection unless a message that `awaited` accepts has arrived within
    // `seconds` of start() (a peer that connects and says nothing gives its socket back).
    // Set before start().
    void requireWithin(double seconds, std::function<bool(const Receive& message)> awaited) {
        requiredWithinSec_ = seconds;
        awaited_ = std::move(awaited);
    }

    void start() {
        std::weak_ptr<RemoteConnection> weak = this->shared_from_this();
        if (awaited_) {
            queue_->asyncAfter(requiredWithinSec_, [weak] {
                auto self = weak.lock();
                if (self && self->awaited_) self->connection_->cancel();
            });
        }
        connection_->setStateHandler([weak](State state, const std::string&) {
            auto self = weak.lock();
            if (self && self->onState) self->onState(state);
        });
        connection_->start(queue_);
        receiveNext(weak);
    }

    // Sends one message as one line; a message that cannot be written (a number that is not
    // finite) is dropped silently, and so is a failed send.
    void send(const Send& message) {
        std::string line;
        try {
            line = LineCodec::encode(message);
        } catch (const JsonEncodeError&) {
            return;
        }
        connection_->send(std::move(line));
    }

    void cancel() { connection_->cancel(); }

  private:
    static void receiveNext(const std::weak_ptr<RemoteConnection>& weak) {
        auto self = weak.lock();
        if (!self) return;
        self->connection_->receive(readSize, [weak](std::string chunk, bool endOfStream,
                                                    const std::optional<std::string>& error) {
            auto self = weak.lock();
            if (!self) return;
            if (!chunk.empty()) {
                std::vector<std::string> lines;
                try {
                    lines = self->codec_.feed(chunk);
                } catch (const LineCodec::Error&) {
                    self->connection_->cancel();
                    return;
                }
                for (const auto& line : lines) {
                    auto message = tryFromWireText<Receive>(line);
                    if (!message) continue;
                    if (self->awaited_ && self->awaited_(*message)) self->awaited_ = nullptr;
                    if (self->onMessage) self->onMessage(std::move(*message));
                }
            }
            if (endOfStream || error) {
                self->connection_->cancel();
                return;
            }
            receiveNext(weak);
        });
    }

    std::shared_ptr<TcpConnection> connection_;
    std::shared_ptr<Queue> queue_;
    LineCodec codec_;
    double requiredWithinSec_ = 0;
    std::function<bool(const Receive&)> awaited_;  // queue only; cleared once it arrived
};

}  // namespace ondrel
