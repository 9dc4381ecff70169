#include "core/sendspin/sendspin_websocket_server.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/webio/http_request.h"
#include "platform/net/listening_socket.h"

namespace ondrel {
namespace {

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
    uint32_t listenAddress;
    {
        std::lock_guard guard(lock_);
        listenAddress = listenAddress_;
    }
    const ListeningSocket listener = openListeningSocket(
        listenAddress, portFromEnvironment("ONDREL_SENDSPIN_LISTEN_PORT").value_or(0), 4);
    if (listener.fd < 0) throw ServerError(listener.failure);
    {
        std::lock_guard guard(lock_);
        port_ = listener.port;
        running_ = true;
    }
    const bool started = startAcceptThread(
        "SendspinAccept", weak_from_this(), listener.fd, 250,
        [](SendspinWebSocketServer& server) {
            std::lock_guard guard(server.lock_);
            return server.running_;
        },
        [](SendspinWebSocketServer& server, int fd, const sockaddr_in& peer) {
            server.admit(fd, peer.sin_family == AF_INET ? peer.sin_addr.s_addr : 0);
        });
    if (!started) {
        std::lock_guard guard(lock_);
        running_ = false;
        ::close(listener.fd);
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
    const bool started = startServingThread("SendspinClient", weak_from_this(), fd,
                                            [](SendspinWebSocketServer& server, int client) {
                                                server.serve(client);
                                                std::lock_guard guard(server.lock_);
                                                --server.activeClients_;
                                            });
    if (!started) {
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
    if (const auto advertised = portFromEnvironment("ONDREL_SENDSPIN_ADVERTISE_PORT")) {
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
