#include "core/guests/guest_server.h"

#include <algorithm>
#include <cmath>

#include "core/airplay/airplay_sender.h"
#include "core/guestroster/guest_name.h"
#include "core/guestroster/guest_pages.h"
#include "core/guests/guest_queue.h"
#include "core/netout/network_identity.h"
#include "platform/clock/clock.h"
#include "platform/clock/host_clock.h"
#include "platform/net/lan_address.h"
#include "remotekit/sendspin/guest_link.h"

namespace ondrel {
namespace {

// The request path cut at every "/", empty pieces kept, without the piece before the first.
std::vector<std::string_view> routePieces(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = path.find('/', start);
        pieces.push_back(path.substr(start, at == std::string_view::npos ? path.npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    pieces.erase(pieces.begin());
    return pieces;
}

std::optional<std::string_view> headerValue(const HTTPRequest& request, const char* name) {
    if (const auto* value = request.header(name)) return std::string_view(*value);
    return std::nullopt;
}

// Replies end the exchange; a failed write changes nothing, the socket is closed all the same.
void reply(AcceptedSocket& socket, int code, std::string_view reason,
           const std::optional<std::string>& type, std::span<const uint8_t> body = {}) {
    (void)HTTPResponse::writeAll(socket, HTTPResponse::status(code, reason, type, body));
    socket.close();
}

std::string busyReply() {
    const auto bytes = HTTPResponse::status(503, "Service Unavailable", std::nullopt);
    return std::string(bytes.begin(), bytes.end());
}

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

GuestServer::GuestServer(std::filesystem::path root, uint16_t port, double patienceSec,
                         Queue& eventQueue)
    : root_(std::move(root)),
      requestedPort_(port),
      patience_(patienceSec),
      eventQueue_(eventQueue),
      queue_(dispatcher().makeSerialQueue("ondrel.guests")) {}

GuestServer::~GuestServer() {
    // Client threads hold the server while they serve, so no guest connection is left here;
    // the timer holds it only weakly and ends on its own.
    std::lock_guard guard(lock_);
    running_ = false;
    ++expiryGeneration_;
    if (listener_) listener_->stop();
}

// --- the page checks ------------------------------------------------------------------------

bool GuestServer::isAllowed(std::optional<std::string_view> host,
                            std::optional<std::string_view> origin, bool loopback) {
    return GuestPages::isAllowed(host, origin, loopback);
}

std::optional<std::string> GuestServer::file(std::string_view path) {
    return GuestPages::file(path);
}

std::string_view GuestServer::contentType(std::string_view name) {
    return GuestPages::contentType(name);
}

std::string GuestServer::partyJSON(const std::vector<GuestRoster::Member>& members) {
    return GuestPages::partyJSON(members);
}

std::vector<uint8_t> GuestServer::closeFrame(uint16_t code) {
    return {0x88, 0x02, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF)};
}

// --- lifecycle ----------------------------------------------------------------------------------

void GuestServer::start() {
    // The application starts the server once; a second start keeps the running listener.
    if (isRunning()) return;
    SocketServer::Options options{.acceptThread = "GuestAccept",
                                  .serveThread = "GuestClient",
                                  .maxOpen = maxAccepted,
                                  .maxPerPeer = maxPerAddress,
                                  .backlog = backlog,
                                  .acceptPollMs = static_cast<int>(acceptPollSec * 1000),
                                  .refusal = busyReply()};
    auto opened = SocketServer::open("", requestedPort_, std::move(options));
    if (!opened.server) throw ServerError(opened.failure);
    uint64_t generation;
    {
        std::lock_guard guard(lock_);
        listener_ = opened.server;
        port_ = listener_->port();
        running_ = true;
        generation = ++expiryGeneration_;
    }
    scheduleExpiry(generation, 0.25);

    std::weak_ptr<GuestServer> weak = weak_from_this();
    const bool started = opened.server->start([](const std::string&) { return true; },
                                              [weak](AcceptedSocket socket) {
                                                  if (auto server = weak.lock())
                                                      server->serve(std::move(socket));
                                              });
    if (!started) {
        {
            std::lock_guard guard(lock_);
            running_ = false;
            port_ = 0;
            listener_.reset();
            ++expiryGeneration_;
        }
        throw ServerError("socket: 11");  // EAGAIN: no thread for the listener
    }
}

void GuestServer::stop() {
    std::map<int64_t, std::shared_ptr<SendspinConnection>> taken;
    {
        std::lock_guard guard(lock_);
        running_ = false;
        ++expiryGeneration_;
        taken.swap(connections_);
        if (listener_) listener_->stop();
        listener_.reset();
    }
    for (auto& [id, connection] : taken) connection->close(closeGoingAway);
}

uint16_t GuestServer::port() const {
    std::lock_guard guard(lock_);
    return port_;
}

bool GuestServer::isRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

void GuestServer::setOnEvent(std::function<void(const Event&)> handler) {
    std::lock_guard guard(lock_);
    onEvent_ = std::move(handler);
}

std::function<void(const GuestServer::Event&)> GuestServer::onEvent() const {
    std::lock_guard guard(lock_);
    return onEvent_;
}

std::optional<std::string> GuestServer::lanIPv4() {
    // No packet is sent: the lookup only asks the routing table which address would be used.
    if (auto address = localAddressToward("1.1.1.1")) return address;
    return interfaceLanIPv4();
}

// --- serving a socket ------------------------------------------------------------------------

void GuestServer::serve(AcceptedSocket socket) {
    // Small frames go out at once.
    socket.setNoDelay();
    auto got = HTTPRequest::read(socket, headDeadlineSec, headStartSec);
    if (!got) return;
    auto& [request, leftover] = *got;
    if (!isAllowed(headerValue(request, "host"), headerValue(request, "origin"),
                   allowsLoopbackHost_)) {
        reply(socket, 403, "Forbidden", std::nullopt);
        return;
    }
    const std::vector<std::string_view> route = routePieces(request.path);
    if (request.method == "GET" && route.size() == 3 && route[0] == "guest" &&
        GuestLink::isValidClientID(route[1]) && route[2] == "sendspin" &&
        request.isWebSocketUpgrade()) {
        serveGuest(std::string(route[1]), *request.header("sec-websocket-key"), std::move(leftover),
                   std::move(socket));
        return;
    }
    answerPage(socket, request);
}

void GuestServer::answerPage(AcceptedSocket& socket, const HTTPRequest& request) {
    if (request.method != "GET") {
        reply(socket, 404, "Not Found", std::nullopt);
        return;
    }
    const std::vector<std::string_view> route = routePieces(request.path);
    if (route.size() == 3 && route[0] == "guest" && GuestLink::isValidClientID(route[1])) {
        const std::string clientID(route[1]);
        std::optional<std::string> document;
        if (route[2] == "status") {
            document = runOnQueueAndWait(*queue_, [this, &clientID, &socket] {
                return GuestPages::statusJSON(roster_.status(clientID, socket.peer()));
            });
        } else if (route[2] == "party") {
            document = runOnQueueAndWait(*queue_, [this, &clientID] {
                return partyJSON(roster_.party(clientID, monotonicNow(), patience_));
            });
        }
        if (document) {
            reply(socket, 200, "OK", "application/json", bytesOf(*document));
            return;
        }
    }
    if (const auto name = file(request.path)) {
        if (const auto body = GuestPages::readFile(root_, *name)) {
            reply(socket, 200, "OK", std::string(contentType(*name)), bytesOf(*body));
            return;
        }
    }
    reply(socket, 404, "Not Found", std::nullopt);
}

// --- a guest's WebSocket ----------------------------------------------------------------------

void GuestServer::serveGuest(const std::string& clientID, const std::string& key,
                             std::vector<uint8_t> leftover, AcceptedSocket socket) {
    if (!HTTPResponse::writeAll(socket, HTTPResponse::upgrade(key))) return;
    int64_t id;
    {
        std::lock_guard guard(lock_);
        if (!running_) return;
        id = ++nextConnection_;
    }
    const auto admission = admitGuest(clientID, id, socket);
    if (!admission || !admission->connection) {
        refuseGuest(admission, std::move(socket));
        return;
    }
    const std::shared_ptr<SendspinConnection> connection = admission->connection;
    if (admission->unnamed) closeUnlessNamed(clientID, id);
    connection->setOnText(guestTextHandler(*connection, clientID, id));
    connection->run(std::move(leftover), [this, &connection] { guestEnded(connection); });
}

std::optional<GuestServer::Admission> GuestServer::admitGuest(const std::string& clientID,
                                                              int64_t id, AcceptedSocket& socket) {
    return runOnQueueAndWait(*queue_, [this, &clientID, id, &socket] {
        Admission result;
        const auto admission = roster_.admit(clientID, static_cast<int>(id), socket.peer());
        result.kind = admission.kind;
        using Kind = GuestRoster::Admission::Kind;
        if (admission.kind == Kind::full || admission.kind == Kind::removed) return result;
        // An admitted guest is bounded by the party's size and its address's share of the
        // party, not by its address's share of sockets.
        socket.leaveAddressShare();
        {
            std::lock_guard guard(lock_);
            if (running_) {
                result.connection =
                    std::make_shared<SendspinConnection>(std::move(socket), id, limits);
                connections_[id] = result.connection;
            }
        }
        if (!result.connection) {
            (void)roster_.dropped(static_cast<int>(id), monotonicNow());
            return result;
        }
        if (admission.kind == Kind::returning) {
            if (admission.replaced) {
                // The old socket is shut down without a close frame: the guest is already here.
                if (auto old = connection(*admission.replaced)) old->close(std::nullopt);
            }
            if (const auto* guest = roster_.guest(clientID); guest && guest->name) {
                emit(Returned{clientID, id});
            }
        }
        const auto* guest = roster_.guest(clientID);
        result.unnamed = guest && !guest->name;
        return result;
    });
}

void GuestServer::refuseGuest(const std::optional<Admission>& admission, AcceptedSocket socket) {
    using Kind = GuestRoster::Admission::Kind;
    if (admission && admission->kind == Kind::full) {
        refuse(std::move(socket), closeFull);
    } else if (admission && admission->kind == Kind::removed) {
        refuse(std::move(socket), closeRemoved);
    }
}

void GuestServer::closeUnlessNamed(const std::string& clientID, int64_t id) {
    std::weak_ptr<GuestServer> weak = weak_from_this();
    queue_->asyncAfter(helloPatienceSec, [weak, clientID, id] {
        auto server = weak.lock();
        if (!server) return;
        const auto* guest = server->roster_.guest(clientID);
        if (!guest || guest->connection != static_cast<int>(id) || guest->name) return;
        if (auto open = server->connection(id)) open->close(closeNoHello);
    });
}

SendspinConnection::TextHandler GuestServer::guestTextHandler(SendspinConnection& connection,
                                                              const std::string& clientID,
                                                              int64_t id) {
    // The handler runs on the client thread, inside run(), so the connection outlives every
    // call.
    std::weak_ptr<GuestServer> weak = weak_from_this();
    SendspinConnection* raw = &connection;
    return [weak, raw, clientID, id](const std::string& text, int64_t receivedUs) {
        auto message = SendspinProtocol::parse(text);
        if (!message) return;
        if (const auto* time = std::get_if<SendspinProtocol::ClientTime>(&*message)) {
            // Answered here, not on the queue; the transmit time is read as it is written.
            const int64_t clientTransmitted = time->clientTransmitted;
            raw->sendTextBuilding([clientTransmitted, receivedUs] {
                return SendspinProtocol::serverTime(clientTransmitted, receivedUs,
                                                    SendspinProtocol::nowUs());
            });
            return;
        }
        if (std::holds_alternative<SendspinProtocol::Other>(*message)) return;
        auto server = weak.lock();
        if (!server) return;
        server->queue_->async([server, message = std::move(*message), text, clientID, id] {
            server->clientText(message, text, clientID, id);
        });
    };
}

void GuestServer::guestEnded(const std::shared_ptr<SendspinConnection>& connection) {
    const int64_t id = connection->id();
    {
        std::lock_guard guard(lock_);
        if (auto it = connections_.find(id); it != connections_.end() && it->second == connection)
            connections_.erase(it);
    }
    auto self = shared_from_this();
    queue_->async([self, id] {
        const auto drop = self->roster_.dropped(static_cast<int>(id), monotonicNow());
        if (drop.kind == GuestRoster::Drop::Kind::dropped) self->emit(Dropped{drop.clientID});
    });
}

void GuestServer::refuse(AcceptedSocket socket, uint16_t code) {
    const auto frame = closeFrame(code);
    (void)socket.sendAll(frame, 1000);
    // Give the phone a moment to answer the close; its answer is read and dropped.
    socket.closeGracefully(2000);
}

// --- the roster's side, on the queue ----------------------------------------------------------

void GuestServer::clientText(const SendspinProtocol::ClientMessage& message,
                             const std::string& text, const std::string& clientID,
                             int64_t connection) {
    const auto* guest = roster_.guest(clientID);
    if (!guest || guest->connection != static_cast<int>(connection)) return;
    if (const auto* hello = std::get_if<SendspinProtocol::ClientHello>(&message)) {
        // The path's client id names the guest; the one inside the hello is not used.
        const std::string name = GuestName::fromHello(hello->name);
        if (roster_.named(clientID, name)) emit(Joined{clientID, name, connection});
        emit(Text{clientID, connection, text});
        return;
    }
    if (!guest->name) return;
    if (const auto* goodbye = std::get_if<SendspinProtocol::ClientGoodbye>(&message);
        goodbye && goodbye->reason == leavingReason) {
        if (roster_.left(clientID)) emit(Gone{clientID});
        return;
    }
    emit(Text{clientID, connection, text});
}

void GuestServer::scheduleExpiry(uint64_t generation, double delaySec) {
    std::weak_ptr<GuestServer> weak = weak_from_this();
    queue_->asyncAfter(delaySec, [weak, generation, due = monotonicNow() + delaySec] {
        auto server = weak.lock();
        if (!server) return;
        {
            std::lock_guard guard(server->lock_);
            if (server->expiryGeneration_ != generation) return;
        }
        server->expire();
        // Ticks keep their own rhythm: the next is due one period after this one was due.
        const double period = std::isfinite(server->patience_)
                                  ? std::clamp(server->patience_ * 0.25, 0.05, 1.0)
                                  : 1.0;
        server->scheduleExpiry(generation, std::max(0.0, due + period - monotonicNow()));
    });
}

void GuestServer::expire() {
    for (const auto& clientID : roster_.expired(monotonicNow(), patience_)) emit(Gone{clientID});
    std::vector<std::shared_ptr<SendspinConnection>> open;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, connection] : connections_) open.push_back(connection);
    }
    // Every byte read renews lastInbound, so a phone that answers the pings stays.
    const double now = hostSeconds();
    for (const auto& connection : open) {
        if (now - connection->lastInbound() <= idlePatienceSec) {
            connection->sendPing();
        } else {
            connection->close(closeGoingAway);
        }
    }
}

void GuestServer::remove(const std::string& clientID) {
    auto self = shared_from_this();
    queue_->async([self, clientID] {
        if (const auto id = self->roster_.remove(clientID)) {
            if (auto open = self->connection(*id)) open->close(closeRemoved);
        }
    });
}

void GuestServer::emit(Event event) {
    std::weak_ptr<GuestServer> weak = weak_from_this();
    eventQueue_.async([weak, event = std::move(event)] {
        auto server = weak.lock();
        if (!server) return;
        if (const auto handler = server->onEvent()) handler(event);
    });
}

// --- the transport ------------------------------------------------------------------------

std::shared_ptr<SendspinConnection> GuestServer::connection(int64_t id) const {
    std::lock_guard guard(lock_);
    const auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second;
}

void GuestServer::sendText(std::string_view text, int64_t connection) {
    if (auto target = this->connection(connection)) target->sendText(text);
}

void GuestServer::sendBinary(std::span<const uint8_t> data, int64_t connection) {
    if (auto target = this->connection(connection)) target->sendBinary(data);
}

}  // namespace ondrel
