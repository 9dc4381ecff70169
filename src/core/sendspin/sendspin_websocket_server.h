#pragma once
// The Mac's end of a synced Cast device: the device's receiver application connects back here
// on "/sendspin". One WebSocket peer at a time (a later upgrade replaces the earlier), run as a
// SendspinConnection and reached by a SendspinStream through this object as its transport.
//
// The server faces the local network, so it serves only the Cast device it was set up for:
// connections from any other address are closed at once, requests carrying a browser Origin
// are refused unless that origin was allowed, and at most `maxClients` sockets are served at
// a time (more are answered 503).
//
// Threads: one "SendspinAccept" thread and one "SendspinClient" thread per accepted socket.
// The callbacks run on the client thread of the connection concerned, without the server's
// lock. Everything else may be called from any thread. Must be owned by a std::shared_ptr.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/sendspin/sendspin_connection.h"
#include "core/sendspin/sendspin_transport.h"
#include "platform/net/socket_server.h"

namespace ondrel {

class SendspinWebSocketServer final : public SendspinTransport,
                                      public std::enable_shared_from_this<SendspinWebSocketServer> {
  public:
    // A socket that could not be made, bound or listened on: "socket: N" or "bind/listen: N".
    class ServerError : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
    };

    static constexpr const char* path = "/sendspin";
    // The same bounds as the guest server's connections.
    static constexpr SendspinConnection::Limits limits{65'536, 256};
    static constexpr uint16_t closeStopping = 1000;
    // Sockets served at once (reading a head or connected); more are answered 503.
    static constexpr int maxClients = 16;
    // A request head must start within this, and be complete within the head deadline.
    static constexpr double headStartSec = 2.0;
    // The ports a firewall is told to open: each synced Cast row's server takes the first free
    // one from defaultPort on, and any port only when all of these are taken.
    static constexpr uint16_t defaultPort = 7777;
    static constexpr int portsTried = 8;

    SendspinWebSocketServer();
    ~SendspinWebSocketServer() override;

    // Installed before start().
    std::function<void(int64_t id)> onConnect;
    std::function<void(int64_t id, const std::string& text, int64_t arrivalUs)> onText;
    std::function<void(int64_t id)> onDisconnect;

    // The one address (dotted IPv4) that may connect: the Cast device's. Set before start();
    // until it is set no connection is served. False when the text is not an IPv4 address.
    bool setAllowedPeer(const std::string& ipv4);
    // Origins accepted on the upgrade (the receiver application's own web origin). Any other
    // Origin header is answered 403. Set before start().
    void setAllowedOrigins(std::vector<std::string> origins);
    // The address to listen on, dotted IPv4; every interface unless set. Set before start().
    bool setListenAddress(const std::string& ipv4);
    // How long a client has to send its request head (5 s; tests shorten it).
    void setHeadDeadline(double seconds);

    // Opens the listener on "ONDREL_SENDSPIN_LISTEN_PORT" (when valid), else on the first free
    // port of `preferredPort` and the next ones (portsTried in all), else on a system-chosen
    // port, and starts accepting. Throws ServerError.
    void start(uint16_t preferredPort = defaultPort);
    // Stops accepting, ends sockets still sending their head, and closes the current
    // connection with 1000. The listener is released within about 250 ms.
    void stop();

    uint16_t port() const;
    // "ONDREL_SENDSPIN_ADVERTISE_PORT" when it reads as 0...65535, else port().
    uint16_t advertisedPort() const;
    // Audio frames refused by every connection so far, the current one included.
    int64_t droppedFrames() const;
    // Sockets being served now (tests watch it drain to 0 after stop()).
    int activeClients() const;

    // SendspinTransport: reaches only the current connection, by its id.
    void sendText(std::string_view text, int64_t connection) override;
    void sendBinary(std::span<const uint8_t> data, int64_t connection) override;
    // A text built as it is written (clock answers), for the current connection only.
    void sendTextBuilding(SendspinConnection::TextBuilder build, int64_t connection);

  private:
    std::shared_ptr<SendspinConnection> connectionFor(int64_t id) const;
    void serve(AcceptedSocket socket);
    bool admits(const std::string& peer) const;

    mutable std::mutex lock_;
    bool running_ = false;
    int64_t generation_ = 0;
    std::shared_ptr<SendspinConnection> current_;
    int64_t pastDropped_ = 0;
    uint16_t port_ = 0;
    std::shared_ptr<SocketServer> listener_;
    std::set<AcceptedSocket*> readingHeads_;  // sockets still in their request head

    std::optional<std::string> allowedPeer_;  // dotted IPv4
    std::vector<std::string> allowedOrigins_;
    std::string listenAddress_;  // dotted IPv4; empty: every interface
    double headDeadlineSec_ = 5.0;
};

}  // namespace ondrel
