#pragma once
// One TCP connection over POSIX sockets: an outgoing one to a host and port, or one a
// listener accepted. Each connection runs one I/O thread that polls its socket; every
// handler is delivered on the dispatch queue given to start(), in order. Receives are asked
// for one at a time (at most `maximum` bytes each); sends are fire-and-forget whole byte
// strings that leave in the order of the calls. start(), send(), receive() and cancel() may
// be called from any thread. Destroying the object cancels it, closes its socket and stops
// every further handler call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/dispatch/dispatch.h"
#include "platform/net/peer_quota.h"

namespace ondrel {

struct TcpOptions {
    bool noDelay = true;  // small writes are not held back
    bool keepAlive = true;
    int keepAliveIdleSeconds = 5;
};

// A socket that cannot be made (a listener that cannot bind), with the system's text.
class NetError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TcpConnection {
  public:
    enum class State { setup, preparing, ready, failed, cancelled };
    // The state and, for `failed`, the error's text.
    using StateHandler = std::function<void(State state, const std::string& error)>;
    // A chunk (possibly empty), whether the peer closed its side, and a receive error.
    using ReceiveHandler = std::function<void(std::string chunk, bool endOfStream,
                                              const std::optional<std::string>& error)>;
    using SendCompletion = std::function<void(const std::optional<std::string>& error)>;

    // Bytes waiting to be written beyond which the peer counts as stalled: the connection
    // fails instead of buffering without bound.
    static constexpr size_t maxQueuedSendBytes = 32u << 20;

    // An outgoing connection; nothing happens before start().
    static std::shared_ptr<TcpConnection> to(std::string host, uint16_t port,
                                             TcpOptions options = {});
    // Takes ownership of a connected socket (a listener's accepted one) and of its place in
    // the listener's quota, given back when the socket is closed.
    static std::shared_ptr<TcpConnection> adopt(int socketFd, TcpOptions options = {},
                                                PeerQuota::Place place = {});

    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Set before start(); later states go to the new handler.
    void setStateHandler(StateHandler handler);
    // Starts connecting (or, for an adopted socket, becomes ready) on its own thread.
    void start(std::shared_ptr<Queue> queue);
    // Asks for the next chunk of at least 1 and at most `maximum` bytes. Only one receive is
    // outstanding at a time; after the end of the stream every receive reports it at once.
    void receive(size_t maximum, ReceiveHandler handler);
    // Queues bytes for sending; the completion (if any) runs on the queue once they are
    // handed to the system, or with an error when they never will be.
    void send(std::string bytes, SendCompletion completion = {});
    // Sends what is queued (as far as the peer takes it within a second; at once when the
    // connection is released), closes the socket and reports `cancelled`. Idempotent.
    void cancel();

    State state() const;
    // The peer's numeric address and port ("127.0.0.1:5123", "[::1]:5123"), once known (for
    // an adopted socket, from the start).
    std::string remoteEndpoint() const;

    struct Impl;

  private:
    explicit TcpConnection(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace ondrel
