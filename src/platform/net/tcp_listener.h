#pragma once
// A TCP listener over POSIX sockets. It binds when made (so its port is known at once) and,
// once started, accepts on its own thread; each accepted connection is handed, unstarted, to
// the new-connection handler on the listener's queue. Handlers are set before start();
// cancel() and destruction may come from any thread and stop every further handler call.
// Limits bound the connections open at once, in total and per peer address (an IPv6 peer
// by its /64, see peerLimitKey): a connection counts until its socket is closed, and one over
// a limit is closed on arrival.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/dispatch.h"
#include "platform/net/tcp_connection.h"

namespace ondrel {

class TcpListener {
  public:
    enum class State { setup, ready, failed, cancelled };
    using StateHandler = std::function<void(State state, const std::string& error)>;
    using ConnectionHandler = std::function<void(std::shared_ptr<TcpConnection> connection)>;

    // Binds to `port` (0: any free port) on `bindHost` (empty: every address, IPv6 and
    // IPv4). Throws NetError with the system's text when the socket cannot be made or bound.
    explicit TcpListener(uint16_t port, TcpOptions options = {}, const std::string& bindHost = "");
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    struct Limits {
        int maxOpen = 0;     // 0: no bound
        int maxPerPeer = 0;  // 0: no bound
    };

    uint16_t port() const;
    // Set before start().
    void setLimits(Limits limits);
    // Connections open now, in total and from one address.
    int openConnections() const;
    int openConnectionsFrom(const std::string& peer) const;
    void setStateHandler(StateHandler handler);
    void setNewConnectionHandler(ConnectionHandler handler);
    void start(std::shared_ptr<Queue> queue);
    void cancel();

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace ondrel
