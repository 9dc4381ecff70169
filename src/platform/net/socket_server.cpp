#include "platform/net/socket_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/dispatch/named_thread.h"

namespace ondrel {

struct SocketServer::State {
    int fd = -1;  // closed by the accept thread, under fdLock
    std::mutex fdLock;
    uint16_t port = 0;
    Options options;
    PeerQuota quota;
    std::atomic<bool> stopped{false};
    PeerCheck admits;
    Serve serve;

    State(int fd, uint16_t port, Options options)
        : fd(fd),
          port(port),
          options(std::move(options)),
          quota(this->options.maxOpen, this->options.maxPerPeer) {}
    ~State() {
        if (fd >= 0) ::close(fd);
    }

    void acceptLoop();
    void refuse(AcceptedSocket socket) const;
};

namespace {

std::string addressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (address.sin_family != AF_INET ||
        !inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) {
        return {};
    }
    return text;
}

}  // namespace

void SocketServer::State::refuse(AcceptedSocket socket) const {
    // The reply fits any socket buffer, so the accept thread never waits on a refused peer.
    if (!options.refusal.empty())
        (void)socket.sendNow(std::span(reinterpret_cast<const uint8_t*>(options.refusal.data()),
                                       options.refusal.size()));
    socket.shutDownWrite();
    // What the peer sent already is read off, so that closing does not reset the reply away.
    uint8_t buffer[4096];
    while (socket.receiveNow(buffer).status == AcceptedSocket::Status::data) {
    }
}

void SocketServer::State::acceptLoop() {
    while (!stopped.load()) {
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, options.acceptPollMs) <= 0 || !(watch.revents & POLLIN)) continue;
        sockaddr_in peerAddress{};
        socklen_t length = sizeof peerAddress;
        const int client =
            ::accept4(fd, reinterpret_cast<sockaddr*>(&peerAddress), &length, SOCK_CLOEXEC);
        if (client < 0) {
            // Out of descriptors for now: wait a little instead of spinning on the backlog.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                ::poll(nullptr, 0, 50);
            continue;
        }
        const std::string peer = addressText(peerAddress);
        if (stopped.load() || !admits(peer)) {
            ::close(client);
            continue;
        }
        PeerQuota::Place place = quota.take(peer);
        if (!place) {
            refuse(AcceptedSocket(client, peer));
            continue;
        }
        auto socket = std::make_shared<AcceptedSocket>(client, peer, std::move(place));
        // A refused thread drops the socket, which closes it and frees its place.
        (void)startDetachedThread(options.serveThread.c_str(), 0,
                                  [serve = serve, socket] { serve(std::move(*socket)); });
    }
    std::lock_guard guard(fdLock);
    ::close(fd);
    fd = -1;
}

SocketServer::Opened SocketServer::open(const std::string& address, uint16_t port,
                                        Options options) {
    Opened out;
    in_addr bindAddress{};
    bindAddress.s_addr = htonl(INADDR_ANY);
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &bindAddress) != 1) {
        out.failure = "bind/listen: " + std::to_string(EINVAL);
        return out;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        out.failure = "socket: " + std::to_string(errno);
        return out;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in wanted{};
    wanted.sin_family = AF_INET;
    wanted.sin_port = htons(port);
    wanted.sin_addr = bindAddress;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&wanted), sizeof wanted) != 0 ||
        ::listen(fd, options.backlog) != 0) {
        const int error = errno;
        ::close(fd);
        out.failure = "bind/listen: " + std::to_string(error);
        return out;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    out.server = std::shared_ptr<SocketServer>(
        new SocketServer(std::make_shared<State>(fd, ntohs(bound.sin_port), std::move(options))));
    return out;
}

SocketServer::Opened SocketServer::openPreferring(const std::string& address, uint16_t first,
                                                  int count, const Options& options) {
    const std::string taken = "bind/listen: " + std::to_string(EADDRINUSE);
    for (int i = 0; first != 0 && i < count && first + i <= 65535; ++i) {
        Opened opened = open(address, static_cast<uint16_t>(first + i), options);
        if (opened.server || opened.failure != taken) return opened;
    }
    return open(address, 0, options);
}

SocketServer::SocketServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

SocketServer::~SocketServer() {
    stop();
}

uint16_t SocketServer::port() const {
    return state_->port;
}

bool SocketServer::start(PeerCheck admits, Serve serve) {
    state_->admits = std::move(admits);
    state_->serve = std::move(serve);
    const bool started = startDetachedThread(state_->options.acceptThread.c_str(), 0,
                                             [state = state_] { state->acceptLoop(); });
    if (!started) stop();
    return started;
}

void SocketServer::stop() {
    // Shutting the listener down takes it out of listening at once (new peers are refused and
    // the backlog is reset) and wakes the accept thread, which closes it: a loaded machine may
    // run that thread only long after its poll's timeout.
    std::lock_guard guard(state_->fdLock);
    state_->stopped.store(true);
    if (state_->fd >= 0) ::shutdown(state_->fd, SHUT_RDWR);
}

int SocketServer::open() const {
    return state_->quota.open();
}

int SocketServer::openFrom(const std::string& peer) const {
    return state_->quota.openFrom(peer);
}

std::optional<uint16_t> portFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (!text) return std::nullopt;
    std::string_view digits(text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

std::optional<std::string> canonicalIPv4(const std::string& text) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) return std::nullopt;
    return addressText(address);
}

}  // namespace ondrel
