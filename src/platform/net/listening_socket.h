#pragma once
// The listening socket and accept thread that the guest server, the Sendspin server for Cast
// and the Cast stream server each run. Which peers are admitted, and how many at once, stays
// with each server.

#include <netinet/in.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/named_thread.h"

namespace ondrel {

struct ListeningSocket {
    int fd = -1;          // -1 when the socket could not be made, bound or listened on
    uint16_t port = 0;    // the bound port: the system's choice when 0 was asked for
    std::string failure;  // "socket: N" or "bind/listen: N" (N the errno) when fd is -1
};

// A TCP socket listening on an IPv4 address (network byte order; 0 for every interface),
// close-on-exec, with address reuse so a restart finds its port free again.
ListeningSocket openListeningSocket(uint32_t address, uint16_t port, int backlog);

// Waits up to `pollMs` for a connection on `listener` and accepts it (close-on-exec); -1 when
// none came. `peer` gets the peer's address.
int acceptWithin(int listener, int pollMs, sockaddr_in& peer);

// A port number from the environment variable `name`: a decimal 0...65,535 with an optional
// leading "+"; none when unset, empty or anything else.
std::optional<uint16_t> portFromEnvironment(const char* name);

// Starts a detached thread that accepts on `listener` and hands each socket to
// `admit(server, fd, peer)`, and closes the listener once the server is gone or `wanted(server)`
// says so. The server is taken afresh on every pass and never held while waiting, so a server
// that is dropped or stopped ends the thread within one wait. Returns false when the system
// refuses the thread; the listener is then the caller's to close.
template <class Server, class Wanted, class Admit>
bool startAcceptThread(const char* name, std::weak_ptr<Server> weak, int listener, int pollMs,
                       Wanted wanted, Admit admit) {
    return startDetachedThread(name, 0, [weak, listener, pollMs, wanted, admit] {
        for (;;) {
            {
                const auto server = weak.lock();
                if (!server || !wanted(*server)) break;
            }
            sockaddr_in peer{};
            const int fd = acceptWithin(listener, pollMs, peer);
            if (fd < 0) continue;
            const auto server = weak.lock();
            if (!server) {
                ::close(fd);
                break;
            }
            admit(*server, fd, peer);
        }
        ::close(listener);
    });
}

// Serves one admitted socket on its own detached thread: `serve(server, fd)` runs while the
// thread holds the server, and owns the socket from then on. A server gone before the thread
// runs leaves the socket closed. Returns false, the socket closed, when the system refuses the
// thread; the caller then takes back whatever it counted for the socket.
template <class Server, class Serve>
bool startServingThread(const char* name, std::weak_ptr<Server> weak, int fd, Serve serve) {
    const bool started = startDetachedThread(name, 0, [weak, fd, serve] {
        if (const auto server = weak.lock()) {
            serve(*server, fd);
        } else {
            ::close(fd);
        }
    });
    if (!started) ::close(fd);
    return started;
}

}  // namespace ondrel
