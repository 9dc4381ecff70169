#include "core/sendspin/sendspin_websocket_server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/webio/http_request.h"

namespace ondrel {
namespace {

bool castDebug() {
    static const bool on = std::getenv("ONDREL_CAST_DEBUG") != nullptr;
    return on;
}

void writeStatus(AcceptedSocket& socket, int code, const char* reason) {
    (void)HTTPResponse::writeAll(socket, HTTPResponse::status(code, reason, std::nullopt));
}

}  // namespace

SendspinWebSocketServer::SendspinWebSocketServer() = default;

SendspinWebSocketServer::~SendspinWebSocketServer() {
    // Client threads hold the server while they serve, so none is left here; the accept
    // thread holds it only weakly and closes the listener when it finds it gone.
    std::lock_guard guard(lock_);
    running_ = false;
    if (listener_) listener_->stop();
}

bool SendspinWebSocketServer::setAllowedPeer(const std::string& ipv4) {
    auto address = canonicalIPv4(ipv4);
    if (!address) return false;
    std::lock_guard guard(lock_);
    allowedPeer_ = std::move(address);
    return true;
}

void SendspinWebSocketServer::setAllowedOrigins(std::vector<std::string> origins) {
    std::lock_guard guard(lock_);
    allowedOrigins_ = std::move(origins);
}

bool SendspinWebSocketServer::setListenAddress(const std::string& ipv4) {
    auto address = canonicalIPv4(ipv4);
    if (!address) return false;
    std::lock_guard guard(lock_);
    listenAddress_ = std::move(*address);
    return true;
}

void SendspinWebSocketServer::setHeadDeadline(double seconds) {
    std::lock_guard guard(lock_);
    headDeadlineSec_ = seconds;
}

void SendspinWebSocketServer::start(uint16_t preferredPort) {
    std::string listenAddress;
    {
        std::lock_guard guard(lock_);
        listenAddress = listenAddress_;
    }
    // Only the device's address is admitted, so the per-address share is the whole quota.
    SocketServer::Options options{.acceptThread = "SendspinAccept",
                                  .serveThread = "SendspinClient",
                                  .maxOpen = maxClients,
                                  .maxPerPeer = maxClients,
                                  .backlog = 4,
                                  .acceptPollMs = 250};
    const auto busy = HTTPResponse::status(503, "Service Unavailable", std::nullopt);
    options.refusal.assign(busy.begin(), busy.end());
    const std::optional<uint16_t> forced = portFromEnvironment("ONDREL_SENDSPIN_LISTEN_PORT");
    auto opened =
        forced ? SocketServer::open(listenAddress, *forced, std::move(options))
               : SocketServer::openPreferring(listenAddress, preferredPort, portsTried, options);
    if (!opened.server) throw ServerError(opened.failure);
    {
        std::lock_guard guard(lock_);
        if (listener_) listener_->stop();
        listener_ = opened.server;
        port_ = listener_->port();
        running_ = true;
    }
    std::weak_ptr<SendspinWebSocketServer> weak = weak_from_this();
    const bool started = opened.server->start(
        [weak](const std::string& peer) {
            auto server = weak.lock();
            return server && server->admits(peer);
        },
        [weak](AcceptedSocket socket) {
            if (auto server = weak.lock()) server->serve(std::move(socket));
        });
    if (!started) {
        std::lock_guard guard(lock_);
        running_ = false;
        throw ServerError("socket: 11");  // EAGAIN: no thread for the listener
    }
}

bool SendspinWebSocketServer::admits(const std::string& peer) const {
    // Only the configured device; a stranger is closed before a byte is read.
    std::lock_guard guard(lock_);
    return running_ && allowedPeer_ && peer == *allowedPeer_;
}

void SendspinWebSocketServer::serve(AcceptedSocket socket) {
    double deadline;
    {
        std::lock_guard guard(lock_);
        if (!running_) return;
        readingHeads_.insert(&socket);
        deadline = headDeadlineSec_;
    }
    socket.setNoDelay();
    auto got = HTTPRequest::read(socket, deadline, headStartSec);
    {
        std::lock_guard guard(lock_);
        readingHeads_.erase(&socket);
    }
    if (!got) return;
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
            writeStatus(socket, 403, "Forbidden");
            return;
        }
    }
    const auto* key = request.header("sec-websocket-key");
    if (request.path != path || !request.isWebSocketUpgrade() || !key) {
        writeStatus(socket, 404, "Not Found");
        return;
    }
    if (!HTTPResponse::writeAll(socket, HTTPResponse::upgrade(*key))) return;

    std::shared_ptr<SendspinConnection> connection;
    std::shared_ptr<SendspinConnection> replaced;
    int64_t id;
    {
        std::lock_guard guard(lock_);
        if (!running_) return;
        id = ++generation_;
        connection = std::make_shared<SendspinConnection>(std::move(socket), id, limits);
        replaced = std::exchange(current_, connection);
    }
    if (replaced) replaced->close(std::nullopt);

    std::weak_ptr<SendspinWebSocketServer> weak = weak_from_this();
    connection->setOnText([weak, id](const std::string& text, int64_t arrivalUs) {
        if (auto server = weak.lock(); server && server->onText)
            server->onText(id, text, arrivalUs);
    });
    if (onConnect) onConnect(id);
    connection->run(std::move(leftover), [this, &connection, id] {
        {
            std::lock_guard guard(lock_);
            pastDropped_ += connection->droppedFrames();
            if (current_ == connection) current_.reset();
        }
        if (onDisconnect) onDisconnect(id);
    });
}

void SendspinWebSocketServer::stop() {
    std::shared_ptr<SendspinConnection> taken;
    {
        std::lock_guard guard(lock_);
        running_ = false;
        taken = std::move(current_);
        current_.reset();
        if (listener_) listener_->stop();
        for (AcceptedSocket* socket : readingHeads_) socket->shutDown();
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
    return listener_ ? listener_->open() : 0;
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
