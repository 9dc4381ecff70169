#pragma once
// The web server for guests: phones on the local network open the guest page, join under a
// name and play the computer's sound in time. One listening socket on every IPv4 interface
// serves the page's files, answers each guest's status and party queries, and upgrades a
// guest's "/guest/ID/sendspin" request to a WebSocket run as a SendspinConnection. It keeps
// the guest list (a GuestRoster), notices guests who go silent or leave, and reports every
// change as an Event. It is also the transport through which the guests' senders send.
//
// Threads: one "GuestAccept" thread and up to 64 "GuestClient" threads (one per accepted
// socket, at most 8 of them reading requests from one address; a guest's thread lives as
// long as its WebSocket). The roster
// is read and changed only on the serial queue "ondrel.guests". onEvent runs on the event queue.
// Every public operation may be called from any thread. Lock order: the queue, then the server's
// lock, then a connection's lock. Must be owned by a std::shared_ptr.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/guestroster/guest_roster.h"
#include "core/sendspin/sendspin_connection.h"
#include "core/sendspin/sendspin_transport.h"
#include "core/webio/http_request.h"
#include "platform/dispatch/dispatch.h"
#include "platform/net/socket_server.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel {

class GuestServer final : public SendspinTransport,
                          public std::enable_shared_from_this<GuestServer> {
  public:
    // A socket that could not be made, bound or listened on: "socket: N" or "bind/listen: N".
    class ServerError : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
    };

    // What the server reports to its owner.
    struct Joined {  // a guest named itself for the first time
        std::string clientID;
        std::string name;
        int64_t connection = 0;
        bool operator==(const Joined&) const = default;
    };
    struct Returned {  // a guest that already has a name opened a new WebSocket
        std::string clientID;
        int64_t connection = 0;
        bool operator==(const Returned&) const = default;
    };
    struct Dropped {  // a named guest's connection ended; it may come back within patience
        std::string clientID;
        bool operator==(const Dropped&) const = default;
    };
    struct Gone {  // a guest left for good, or stayed away for patience seconds
        std::string clientID;
        bool operator==(const Gone&) const = default;
    };
    struct Text {  // a hello, state or goodbye from a named guest's current connection
        std::string clientID;
        int64_t connection = 0;
        std::string text;
        bool operator==(const Text&) const = default;
    };
    using Event = std::variant<Joined, Returned, Dropped, Gone, Text>;

    static constexpr uint16_t defaultPort = 7766;
    static constexpr uint16_t closeRemoved = 4001;
    static constexpr uint16_t closeFull = 4002;
    static constexpr uint16_t closeNoHello = 1008;
    static constexpr uint16_t closeGoingAway = 1001;
    // The goodbye reason with which a guest leaves for good.
    static constexpr std::string_view leavingReason = "user_request";
    // Every guest connection is bounded: messages of 64 KiB, 256 waiting control frames.
    static constexpr SendspinConnection::Limits limits{65'536, 256};
    // Sockets in service at once, and from one address until they become admitted guests
    // (one host on the network must leave room for the phones); more are answered 503.
    static constexpr int maxAccepted = 64;
    static constexpr int maxPerAddress = 8;
    static constexpr int backlog = 16;
    // A request head must start within the first and be complete within the second.
    static constexpr double headStartSec = 2.0;
    static constexpr double headDeadlineSec = 5.0;
    static constexpr double helloPatienceSec = 10.0;
    static constexpr double idlePatienceSec = 5.0;
    static constexpr double acceptPollSec = 0.25;

    // Opens nothing. `patienceSec`: how long a named guest whose connection ended stays
    // listed; it also sets the expiry period. `eventQueue` must outlive the server.
    GuestServer(std::filesystem::path root, uint16_t port, double patienceSec, Queue& eventQueue);
    ~GuestServer() override;
    GuestServer(const GuestServer&) = delete;
    GuestServer& operator=(const GuestServer&) = delete;

    // Binds 0.0.0.0 at the port and listens, starts the expiry timer and the accept thread.
    // Throws ServerError; a failed start leaves the server as it was made. Does nothing while
    // the server runs.
    void start();
    // Closes every guest WebSocket with 1001 and stops the expiry timer; the accept thread
    // releases the listening socket within 250 ms. The roster is kept.
    void stop();
    // Takes the guest off the roster and bars its client id; its WebSocket is closed with
    // 4001. Returns at once. No event follows: the caller removes the guest's row itself.
    void remove(const std::string& clientID);

    // The bound port; 0 before a successful start.
    uint16_t port() const;
    bool isRunning() const;

    // Set by the owner before start; called on the event queue.
    void setOnEvent(std::function<void(const Event&)> handler);
    std::function<void(const Event&)> onEvent() const;

    // This computer's IPv4 address on the local network, dotted: the address on the default
    // route, else the first interface that can carry guests.
    static std::optional<std::string> lanIPv4();

    // SendspinTransport: hands the message to that connection; an unknown id drops it.
    void sendText(std::string_view text, int64_t connection) override;
    void sendBinary(std::span<const uint8_t> data, int64_t connection) override;

    // The page checks (pure; any thread).
    static bool isAllowed(std::optional<std::string_view> host,
                          std::optional<std::string_view> origin, bool loopback);
    static std::optional<std::string> file(std::string_view path);
    static std::string_view contentType(std::string_view name);
    static std::string partyJSON(const std::vector<GuestRoster::Member>& members);

    // The close frame sent to a refused guest: FIN, opcode close, no mask, the code only.
    static std::vector<uint8_t> closeFrame(uint16_t code);

  private:
    // What the roster said to a guest's new WebSocket.
    struct Admission {
        GuestRoster::Admission::Kind kind = GuestRoster::Admission::Kind::newGuest;
        std::shared_ptr<SendspinConnection> connection;  // none: refused or stopped meanwhile
        bool unnamed = false;
    };

    void serve(AcceptedSocket socket);
    void answerPage(AcceptedSocket& socket, const HTTPRequest& request);
    void serveGuest(const std::string& clientID, const std::string& key,
                    std::vector<uint8_t> leftover, AcceptedSocket socket);
    std::optional<Admission> admitGuest(const std::string& clientID, int64_t id,
                                        AcceptedSocket& socket);
    void refuseGuest(const std::optional<Admission>& admission, AcceptedSocket socket);
    void closeUnlessNamed(const std::string& clientID, int64_t id);
    SendspinConnection::TextHandler guestTextHandler(SendspinConnection& connection,
                                                     const std::string& clientID, int64_t id);
    void guestEnded(const std::shared_ptr<SendspinConnection>& connection);
    static void refuse(AcceptedSocket socket, uint16_t code);
    void clientText(const SendspinProtocol::ClientMessage& message, const std::string& text,
                    const std::string& clientID, int64_t connection);
    void expire();
    void scheduleExpiry(uint64_t generation, double delaySec);
    void emit(Event event);
    std::shared_ptr<SendspinConnection> connection(int64_t id) const;

    const std::filesystem::path root_;
    const uint16_t requestedPort_;
    const double patience_;
    Queue& eventQueue_;
    const std::shared_ptr<Queue> queue_;  // "ondrel.guests": owns roster_
    const bool allowsLoopbackHost_ = false;

    mutable std::mutex lock_;  // guards the fields up to onEvent_
    bool running_ = false;
    int64_t nextConnection_ = 0;
    std::map<int64_t, std::shared_ptr<SendspinConnection>> connections_;
    std::shared_ptr<SocketServer> listener_;
    uint16_t port_ = 0;
    uint64_t expiryGeneration_ = 0;  // raised by start and stop; an older timer chain ends
    std::function<void(const Event&)> onEvent_;

    GuestRoster roster_;  // queue only
};

}  // namespace ondrel
