#include "core/guests/sendspin_websocket_server.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/guests/http_request.h"
#include "core/guests/named_thread.h"

namespace ondrel {
namespace {

// A decimal 0...65535 with an optional leading "+"; none for anything else.
std::optional<uint16_t> portFromText(const char* text) {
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

bool castDebug() {
    static const bool on = std::getenv("ONDREL_CAST_DEBUG") != nullptr;
    return on;
}

void writeStatus(int fd, int code, const char* reason) {
    (void)HTTPResponse::writeAll(fd, HTTPResponse::status(code, reason, std::nullopt));
}

}  // namespace

SendspinWebSocketServer::SendspinWebSocketServer() = default;

SendspinWebSocketServer::~SendspinWebSocketServer() {
    // Client threads hold the server while they serve, so none is left here; the accept
    // thread holds it only weakly and closes the listener when it finds it gone.
    std::lock_guard guard(lock_);
    running_ = false;
}

bool SendspinWebSocketServer::setAllowedPeer(const std::string& ipv4) {
    in_addr address{};
    if (inet_pton(AF_INET, ipv4.c_str(), &address) != 1) return false;
    std::lock_guard guard(lock_);
    allowedPeer_ = address.s_addr;
    return true;
}

void SendspinWebSocketServer::setAllowedOrigins(std::vector<std::string> origins) {
    std::lock_guard guard(lock_);
    allowedOrigins_ = std::move(origins);
}

bool SendspinWebSocketServer::setListenAddress(const std::string& ipv4) {
    in_addr address{};
    if (inet_pton(AF_INET, ipv4.c_str(), &address) != 1) return false;
    std::lock_guard guard(lock_);
    listenAddress_ = address.s_addr;
    return true;
}

void SendspinWebSocketServer::setHeadDeadline(double seconds) {
    std::lock_guard guard(lock_);
    headDeadlineSec_ = seconds;
}

void SendspinWebSocketServer::start() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) throw ServerError("socket: " + std::to_string(errno));
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    const char* listenPort = std::getenv("ONDREL_SENDSPIN_LISTEN_PORT");
    const uint16_t wanted = (listenPort && *listenPort) ? portFromText(listenPort).value_or(0) : 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(wanted);
    {
        std::lock_guard guard(lock_);
        address.sin_addr.s_addr = listenAddress_;
    }
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        const int error = errno;
        ::close(listener);
        throw ServerError("bind/listen: " + std::to_string(error));
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    {
        std::lock_guard guard(lock_);
        port_ = ntohs(bound.sin_port);
        running_ = true;
    }
    std::weak_ptr<SendspinWebSocketServer> weak = weak_from_this();
    const bool started = startDetachedThread("SendspinAccept", 0, [weak, listener] {
        // The server is taken afresh on every pass and never held while waiting, so a
        // server that is dropped or stopped ends the thread within one wait.
        for (;;) {
            {
                auto server = weak.lock();
                if (!server) break;
                std::lock_guard guard(server->lock_);
                if (!server->running_) break;
            }
            pollfd watch{listener, POLLIN, 0};
            if (::poll(&watch, 1, 250) <= 0) continue;
            sockaddr_in peer{};
            socklen_t peerLength = sizeof peer;
            const int fd =
                ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
            if (fd < 0) continue;
            auto server = weak.lock();
            if (!server) {
                ::close(fd);
                break;
            }
            server->admit(fd, peer.sin_family == AF_INET ? peer.sin_addr.s_addr : 0);
        }
        ::close(listener);
    });
    if (!started) {
        std::lock_guard guard(lock_);
        running_ = false;
        ::close(listener);
        throw ServerError("socket: " + std::to_string(EAGAIN));
    }
}

void SendspinWebSocketServer::admit(int fd, uint32_t peerAddress) {
    {
        std::lock_guard guard(lock_);
        // Only the configured device; a stranger is closed before a byte is read.
        const bool allowed = allowedPeer_ && peerAddress == *allowedPeer_;
        if (!allowed || !running_ || activeClients_ >= maxClients) {
            ::close(fd);
            return;
        }
        ++activeClients_;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::weak_ptr<SendspinWebSocketServer> weak = weak_from_this();
    const bool started = startDetachedThread("SendspinClient", 0, [weak, fd] {
        if (auto server = weak.lock()) {
            server->serve(fd);
            std::lock_guard guard(server->lock_);
            --server->activeClients_;
        } else {
            ::close(fd);
        }
    });
    if (!started) {
        ::close(fd);
        std::lock_guard guard(lock_);
        --activeClients_;
    }
}

void SendspinWebSocketServer::serve(int fd) {
    double deadline;
    {
        std::lock_guard guard(lock_);
        if (!running_) {
            ::close(fd);
            return;
        }
        readingHeads_.insert(fd);
        deadline = headDeadlineSec_;
    }
    auto got = HTTPRequest::read(fd, deadline);
    {
        std::lock_guard guard(lock_);
        readingHeads_.erase(fd);
    }
    if (!got) {
        ::close(fd);
        return;
    }
    auto& [request, leftover] = *got;
    if (castDebug()) {
        const auto* upgrade = request.header("upgrade");
        std::fprintf(stderr, "[sendspin] http %s %s upgrade=%s\n", request.method.c_str(),
                     request.path.c_str(), upgrade ? upgrade->c_str() : "-");
    }
    // A page in a browser on the network must not be able to open this socket.
    if (const auto* origin = request.header("origin")) {
        bool allowed;
        {
            std::lock_guard guard(lock_);
            allowed = std::find(allowedOrigins_.begin(), allowedOrigins_.end(), *origin) !=
                      allowedOrigins_.end();
        }
        if (!allowed) {
            writeStatus(fd, 403, "Forbidden");
            ::close(fd);
            return;
        }
    }
    const auto* key = request.header("sec-websocket-key");
    if (request.path != path || !request.isWebSocketUpgrade() || !key) {
        writeStatus(fd, 404, "Not Found");
        ::close(fd);
        return;
    }
    if (!HTTPResponse::writeAll(fd, HTTPResponse::upgrade(*key))) {
        ::close(fd);
        return;
    }

    std::shared_ptr<SendspinConnection> connection;
    std::shared_ptr<SendspinConnection> replaced;
    int64_t id;
    {
        std::lock_guard guard(lock_);
        if (!running_) {
            ::close(fd);
            return;
        }
        id = ++generation_;
        connection = std::make_shared<SendspinConnection>(fd, id, limits);
        replaced = std::exchange(current_, connection);
    }
    if (replaced) replaced->close(std::nullopt);

    std::weak_ptr<SendspinWebSocketServer> weak = weak_from_this();
    connection->setOnText([weak, id](const std::string& text, int64_t arrivalUs) {
        if (auto server = weak.lock(); server && server->onText)
            server->onText(id, text, arrivalUs);
    });
    if (onConnect) onConnect(id);
    connection->run(std::move(leftover));
    {
        std::lock_guard guard(lock_);
        pastDropped_ += connection->droppedFrames();
        if (current_ == connection) current_.reset();
    }
    if (onDisconnect) onDisconnect(id);
}

void SendspinWebSocketServer::stop() {
    std::shared_ptr<SendspinConnection> taken;
    {
        std::lock_guard guard(lock_);
        running_ = false;
        taken = std::move(current_);
        current_.reset();
        for (int fd : readingHeads_) ::shutdown(fd, SHUT_RDWR);
    }
    if (taken) taken->close(closeStopping);
}

uint16_t SendspinWebSocketServer::port() const {
    std::lock_guard guard(lock_);
    return port_;
}

uint16_t SendspinWebSocketServer::advertisedPort() const {
    if (const auto advertised = portFromText(std::getenv("ONDREL_SENDSPIN_ADVERTISE_PORT"))) {
        return *advertised;
    }
    return port();
}

int64_t SendspinWebSocketServer::droppedFrames() const {
    std::lock_guard guard(lock_);
    return pastDropped_ + (current_ ? current_->droppedFrames() : 0);
}

int SendspinWebSocketServer::activeClients() const {
    std::lock_guard guard(lock_);
    return activeClients_;
}

std::shared_ptr<SendspinConnection> SendspinWebSocketServer::connectionFor(int64_t id) const {
    std::lock_guard guard(lock_);
    return (current_ && current_->id() == id) ? current_ : nullptr;
}

void SendspinWebSocketServer::sendText(std::string_view text, int64_t connection) {
    if (auto target = connectionFor(connection)) target->sendText(text);
}

void SendspinWebSocketServer::sendBinary(std::span<const uint8_t> data, int64_t connection) {
    if (auto target = connectionFor(connection)) target->sendBinary(data);
}

void SendspinWebSocketServer::sendTextBuilding(SendspinConnection::TextBuilder build,
                                               int64_t connection) {
    if (auto target = connectionFor(connection)) target->sendTextBuilding(std::move(build));
}

}  // namespace ondrel
