#pragma once
// One outgoing TLS connection (OpenSSL 3) over a TcpConnection. The same shape as the TCP
// connection: states, one receive asked for at a time, fire-and-forget sends that leave in
// the order of the calls; every handler is delivered on the dispatch queue given to start().
// The TLS work itself (handshake, records) also runs on that queue, which must be serial.
// start(), send(), receive() and cancel() may be called from any thread. Destroying the
// object cancels it and stops every further handler call.
//
// The peer's certificate is checked against the system's trust store and the host name
// unless the options turn that off, which only peers known to present self-signed
// certificates (Cast devices) do.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/dispatch.h"
#include "platform/net/tcp_connection.h"

namespace ondrel {

struct TlsOptions {
    bool verifyPeer = true;
    // Gives up, as failed with the system's text for a time-out, when the connection is not
    // ready (TCP connected and TLS handshake done) this many seconds after start(); 0: never.
    double connectTimeoutSec = 0;
    TcpOptions tcp;
};

class TlsConnection {
  public:
    enum class State { setup, preparing, ready, failed, cancelled };
    using StateHandler = std::function<void(State state, const std::string& error)>;
    using ReceiveHandler = TcpConnection::ReceiveHandler;
    using SendCompletion = TcpConnection::SendCompletion;

    // Decrypted bytes held for the owner before the connection stops reading from the peer.
    static constexpr size_t maxBufferedBytes = 1u << 20;

    static std::shared_ptr<TlsConnection> to(std::string host, uint16_t port,
                                             TlsOptions options = {});
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    void setStateHandler(StateHandler handler);
    void start(std::shared_ptr<Queue> queue);
    // The next chunk of decrypted bytes, at least 1 and at most `maximum`; the end of the
    // stream (the peer's close, with or without TLS close_notify) is reported once every
    // byte before it has been handed over.
    void receive(size_t maximum, ReceiveHandler handler);
    // Queues bytes; sent once the handshake is done. The completion runs once they are
    // handed to the system, or with an error when they never will be.
    void send(std::string bytes, SendCompletion completion = {});
    // Sends close_notify when the session is up, then closes; reports `cancelled`.
    // Idempotent.
    void cancel();

    State state() const;
    std::string remoteEndpoint() const;

    struct Impl;

  private:
    explicit TlsConnection(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace ondrel
