#include "platform/net/tcp_listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/net/peer_key.h"
#include "platform/net/queued_handlers.h"
#include "platform/net/socket_util.h"

namespace ondrel {

using namespace net_detail;

struct TcpListener::Impl : QueuedHandlers<TcpListener::Impl, TcpListener::State> {
    TcpOptions options;
    int fd = -1;
    int wakeFd = -1;
    uint16_t port = 0;

    ConnectionHandler connectionHandler;
    std::optional<PeerQuota> quota;
    bool started = false;
    bool cancelRequested = false;
    bool threadDone = false;
    std::thread thread;

    ~Impl() {
        if (fd >= 0) close(fd);
        if (wakeFd >= 0) close(wakeFd);
    }

    void run();
};

namespace {

// A bound, listening socket: dual-stack on every address when no host is given.
int bindSocket(uint16_t port, const std::string& bindHost, std::string& error) {
    auto listenOn = [&](int family, const sockaddr* address, socklen_t length) {
        const int sock = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (sock < 0) {
            error = errorText(errno);
            return -1;
        }
        const int one = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (family == AF_INET6 && bindHost.empty()) {
            const int zero = 0;
            setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        }
        if (bind(sock, address, length) != 0 || listen(sock, 16) != 0) {
            error = errorText(errno);
            close(sock);
            return -1;
        }
        return sock;
    };
    if (bindHost.empty()) {
        sockaddr_in6 any6{};
        any6.sin6_family = AF_INET6;
        any6.sin6_addr = in6addr_any;
        any6.sin6_port = htons(port);
        int sock = listenOn(AF_INET6, reinterpret_cast<sockaddr*>(&any6), sizeof any6);
        if (sock >= 0) return sock;
        sockaddr_in any4{};
        any4.sin_family = AF_INET;
        any4.sin_addr.s_addr = htonl(INADDR_ANY);
        any4.sin_port = htons(port);
        return listenOn(AF_INET, reinterpret_cast<sockaddr*>(&any4), sizeof any4);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = getaddrinfo(bindHost.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        error = gai_strerror(status);
        return -1;
    }
    int sock = -1;
    for (addrinfo* a = found; a && sock < 0; a = a->ai_next)
        sock = listenOn(a->ai_family, a->ai_addr, a->ai_addrlen);
    freeaddrinfo(found);
    return sock;
}

}  // namespace

void TcpListener::Impl::run() {
    {
        std::lock_guard lock(mutex);
        if (!cancelRequested) setStateLocked(State::ready);
    }
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (cancelRequested) break;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::lock_guard lock(mutex);
            setStateLocked(State::failed, errorText(errno));
            break;
        }
        if (fds[1].revents) drainWake(wakeFd);
        if (!(fds[0].revents & POLLIN)) continue;
        sockaddr_storage peerAddress{};
        socklen_t peerLength = sizeof peerAddress;
        const int accepted =
            accept4(fd, reinterpret_cast<sockaddr*>(&peerAddress), &peerLength, SOCK_CLOEXEC);
        if (accepted < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR ||
                error == ECONNABORTED || error == EPROTO || error == ENETDOWN ||
                error == EHOSTUNREACH || error == ENETUNREACH) {
                continue;
            }
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // Out of descriptors for now: wait a little instead of spinning on the backlog.
                pollfd wakeOnly{wakeFd, POLLIN, 0};
                poll(&wakeOnly, 1, 100);
                continue;
            }
            std::lock_guard lock(mutex);
            setStateLocked(State::failed, errorText(error));
            break;
        }
        PeerQuota::Place place;
        if (quota) {
            // One host holds a whole IPv6 prefix: its share is counted per /64.
            place = quota->take(peerLimitKey(
                hostText(reinterpret_cast<const sockaddr*>(&peerAddress), peerLength)));
            if (!place) {
                close(accepted);
                continue;
            }
        }
        auto connection = TcpConnection::adopt(accepted, options, std::move(place));
        std::lock_guard lock(mutex);
        postLocked([self = shared_from_this(), connection = std::move(connection)]() mutable {
            ConnectionHandler handler;
            {
                std::lock_guard lock(self->mutex);
                handler = self->connectionHandler;
            }
            // Without a handler the connection is dropped, which closes it.
            if (handler) handler(std::move(connection));
        });
    }
    std::lock_guard lock(mutex);
    threadDone = true;
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
    if (cancelRequested) setStateLocked(State::cancelled);
}

TcpListener::TcpListener(uint16_t port, TcpOptions options, const std::string& bindHost)
    : impl_(std::make_shared<Impl>()) {
    impl_->options = options;
    std::string error;
    impl_->fd = bindSocket(port, bindHost, error);
    if (impl_->fd < 0) throw NetError(error.empty() ? "cannot listen" : error);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(impl_->fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        if (local.ss_family == AF_INET6) {
            impl_->port = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        } else if (local.ss_family == AF_INET) {
            impl_->port = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        }
    }
    impl_->wakeFd = makeWakeFd();
    if (impl_->wakeFd < 0) throw NetError(errorText(errno));
}

TcpListener::~TcpListener() {
    impl_->silence();
    cancel();
    joinUnlessSelf(impl_->thread);
}

uint16_t TcpListener::port() const {
    return impl_->port;
}

void TcpListener::setLimits(Limits limits) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->started) return;
    impl_->quota.emplace(limits.maxOpen, limits.maxPerPeer);
}

int TcpListener::openConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->quota ? impl_->quota->open() : 0;
}

int TcpListener::openConnectionsFrom(const std::string& peer) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->quota ? impl_->quota->openFrom(peerLimitKey(peer)) : 0;
}

void TcpListener::setStateHandler(StateHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->stateHandler = std::move(handler);
}

void TcpListener::setNewConnectionHandler(ConnectionHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->connectionHandler = std::move(handler);
}

void TcpListener::start(std::shared_ptr<Queue> queue) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->started || impl_->cancelRequested) return;
    impl_->started = true;
    impl_->queue = std::move(queue);
    impl_->thread = std::thread([impl = impl_] { impl->run(); });
}

void TcpListener::cancel() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->cancelRequested) return;
    impl_->cancelRequested = true;
    if (!impl_->started || impl_->threadDone) {
        if (impl_->fd >= 0) {
            close(impl_->fd);
            impl_->fd = -1;
        }
        impl_->setStateLocked(State::cancelled);
        return;
    }
    wake(impl_->wakeFd);
}

}  // namespace ondrel
