#pragma once
// The computer's listener for phones on the remote link: plain TCP at a port, each accepted
// connection handed over, unstarted, as a RemoteConnection. A LAN host cannot exhaust the
// computer with idle connections: at most `maxConnections` are open at once and
// `maxPerAddress` from one address (more are closed on arrival), and a connection that sends
// no complete hello within `helloDeadlineSec` of its start is cancelled.
//
// Threads: onConnection runs on `queue`; cancel() and destruction may come from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/dispatch.h"
#include "platform/net/tcp_listener.h"
#include "remotekit/remote/mac_message.h"
#include "remotekit/remote/phone_message.h"
#include "remotekit/remote/remote_connection.h"

namespace ondrel {

class RemoteListener {
  public:
    using Link = RemoteConnection<MacMessage, PhoneMessage>;

    // Far above the remote service's room for strangers, so that a burst of sockets on their
    // way to it (each of which makes an older stranger go) does not fill the listener, while
    // the process's descriptors stay bounded.
    static constexpr int maxConnections = 256;
    static constexpr int maxPerAddress = 4;
    // An unauthorised session without a hello is given up after this long.
    static constexpr double helloDeadlineSec = 5.0;

    // Binds at once (0: any free port; `bindHost` empty: every address). Throws NetError.
    RemoteListener(uint16_t port, std::shared_ptr<Queue> queue, const std::string& bindHost = "");
    ~RemoteListener();
    RemoteListener(const RemoteListener&) = delete;
    RemoteListener& operator=(const RemoteListener&) = delete;

    uint16_t port() const { return listener_.port(); }
    // Connections open now, in total and from one address.
    int openConnections() const { return listener_.openConnections(); }
    int openConnectionsFrom(const std::string& peer) const {
        return listener_.openConnectionsFrom(peer);
    }

    // Receives each new connection: set its handlers, then start() it. Set before start().
    std::function<void(std::shared_ptr<Link> link)> onConnection;

    void start();
    void cancel();

  private:
    std::shared_ptr<Queue> queue_;
    TcpListener listener_;
};

}  // namespace ondrel
