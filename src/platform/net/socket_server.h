#pragma once
// A TCP server on IPv4 that serves each accepted socket on a thread of its own: the listener
// and accept thread behind the guest server, the Sendspin server for Cast and the Cast
// stream server. Each server keeps its own peer check and its own protocol; the quota here
// bounds the sockets in service, in total and per peer address, and a socket refused by it
// gets the refusal bytes (an HTTP 503, say) before it is closed.
//
// Threads: one accept thread named `acceptThread`, one `serveThread` per served socket.
// The callbacks run on those threads. Every public call may come from any thread. Must be
// owned by a std::shared_ptr (made by open()).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/accepted_socket.h"
#include "platform/net/peer_quota.h"

namespace ondrel {

class SocketServer {
  public:
    struct Options {
        std::string acceptThread = "Accept";
        std::string serveThread = "Serve";
        int maxOpen = 64;    // sockets in service at once; 0: no bound
        int maxPerPeer = 8;  // of them from one address; 0: no bound
        int backlog = 16;
        int acceptPollMs = 250;  // the accept thread's poll timeout (stop() also wakes it)
        std::string refusal{};   // written to a socket the quota refuses; may be empty
    };
    // Whether a peer (its dotted address) may be served at all; one that may not is closed at
    // once without a reply and takes no place.
    using PeerCheck = std::function<bool(const std::string& peer)>;
    // Serves one socket; runs on the socket's own thread and may keep it as long as it needs.
    using Serve = std::function<void(AcceptedSocket socket)>;

    struct Opened {
        std::shared_ptr<SocketServer> server;  // none when it failed
        std::string failure;                   // "socket: N" or "bind/listen: N" (N the errno)
    };

    // Binds `address` (dotted IPv4; empty for every interface) at `port` (0: the system's
    // choice), close-on-exec and with address reuse, and listens. Accepts nothing yet.
    static Opened open(const std::string& address, uint16_t port, Options options);
    // open() at the first of the ports `first` ... `first + count - 1` that is free, so that a
    // firewall rule for those ports holds; when every one is taken, at a port the system
    // picks. `first` 0 goes straight to the system's choice. Failures other than a taken port
    // are returned as they are.
    static Opened openPreferring(const std::string& address, uint16_t first, int count,
                                 const Options& options);

    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    uint16_t port() const;
    // Starts accepting. False when the system refuses the thread; the server is then stopped.
    bool start(PeerCheck admits, Serve serve);
    // Stops accepting: the port refuses new peers at once, and the accept thread closes the
    // listener. Sockets in service are their servers' to end.
    void stop();
    // Sockets in service now, and from one peer.
    int open() const;
    int openFrom(const std::string& peer) const;

    struct State;

  private:
    explicit SocketServer(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// A port number from the environment variable `name`: a decimal 0...65,535 with an optional
// leading "+"; none when unset, empty or anything else.
std::optional<uint16_t> portFromEnvironment(const char* name);

// `text` as the dotted IPv4 address a peer is reported by, or none when it is not one.
std::optional<std::string> canonicalIPv4(const std::string& text);

}  // namespace ondrel
