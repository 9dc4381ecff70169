#pragma once
// The computer's end of the phone remote: listens for phones over plain TCP on a port the
// system picks, advertises itself as "_ondrel._tcp", keeps one session per connected phone,
// runs each session's handshake until the phone is authorised (by its stored token, or by the
// four-digit code the computer shows), and hands every later message of an authorised phone to
// the application. One code is on the screen at a time; other phones wait their turn. A 0.5 s
// tick cuts off strangers that sat too long, gives the code to the next waiting phone and
// pushes fresh state.
//
// Threads: the listener and every connection call back on the serial queue "ondrel.remote",
// where a ping is answered at once with the monotonic clock; every other event becomes one
// main-queue job, in arrival order. All other state is main-thread only. Ages, code deadlines
// and lock-outs use the monotonic clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/observed.h"
#include "app/remote/pairing_code_showing.h"
#include "app/remote/remote_store.h"
#include "core/remote/pairing_limits.h"
#include "platform/bonjour/bonjour.h"
#include "platform/dispatch/dispatch.h"
#include "platform/net/tcp_listener.h"
#include "remotekit/remote/handshake.h"
#include "remotekit/remote/mac_message.h"
#include "remotekit/remote/phone_message.h"
#include "remotekit/remote/remote_connection.h"
#include "remotekit/sendspin/guest_link.h"

namespace ondrel {

class RemoteService : public std::enable_shared_from_this<RemoteService> {
  public:
    using Link = RemoteConnection<MacMessage, PhoneMessage>;

    static constexpr const char* serviceType = "_ondrel._tcp";
    static constexpr const char* queueLabel = "ondrel.remote";
    static constexpr double tickSec = 0.5;
    static constexpr double meterSec = 0.05;
    static constexpr double helloDeadlineSec = 5;
    // A phone that named a stored token has this long to prove it holds it.
    static constexpr double proveDeadlineSec = 10;
    // A stranger neither shown a code nor waiting for one sits this long after its hello; one
    // shown a code sits until the code lapses and `lateCodeSec` more (time to be told so).
    static constexpr double strangerSitSec = 60;
    static constexpr double lateCodeSec = 15;
    static constexpr double listenerRetrySec = 5;
    // Reading four digits off the screen and typing them takes a person well under a minute.
    static constexpr double codeValiditySec = 60;
    static constexpr double codeKeptAtLeastSec = 30;
    // A pairing whose phone left is kept this long for that phone before a waiting one's.
    static constexpr double returnGraceSec = 10;
    // Wrong tries of one code before it is replaced.
    static constexpr int triesPerCode = 3;
    // Strangers (sessions not authorised): at most this many from one address and in all. A
    // newcomer is never turned away for them: the oldest stranger of the address holding the
    // most makes way (one proving a stored token last), so a phone already paired, or a new
    // one, gets through however many sockets a neighbour holds.
    static constexpr int maxStrangersPerAddress = 2;
    static constexpr int maxStrangers = 16;

    // The sentences the phone shows; fixed English whatever the computer's language.
    static constexpr const char* noCodeReason =
        "The computer isn’t showing a code. It will show a new one now.";
    static constexpr const char* expiredReason = "That code expired. The computer shows a new one.";
    static constexpr const char* mismatchReason = "That code didn’t match.";
    static constexpr const char* replacedReason =
        "That code didn’t match. The computer shows a new one.";
    static constexpr const char* unusableKeyReason = "That didn’t work. Type the code again.";
    static constexpr const char* cancelledReason = "Pairing was cancelled on the computer.";
    static constexpr const char* busyReason =
        "Another phone is pairing with the computer. It shows a code for this one next.";
    static std::string throttledReason(int secondsLeft);
    static std::string lockedReason(int secondsLeft);

    // One connected phone.
    struct Session {
        std::shared_ptr<Link> link;
        std::string address;  // the phone's address as limits count it (peerLimitKey)
        std::string phoneID;
        std::string phoneName = RemoteStore::defaultPhoneName;
        bool authorised = false;
        bool helloAccepted = false;  // a hello with a usable version, nonce and phone id
        MacHandshake handshake;
        double opened = 0;     // monotonic
        double sitUntil = 0;   // a stranger still here then is cut off
        bool proving = false;  // said hello with a stored token and not yet proved it
        bool waiting = false;  // told to wait for the pairing slot or for its lock to end
        double waitingSince = 0;
        std::optional<MacState> lastState;
        std::optional<std::string> artworkKey;
        bool wantsLevels = false;

        Session(std::shared_ptr<Link> link, std::string address, std::string macID, double opened)
            : link(std::move(link)),
              address(std::move(address)),
              handshake(std::move(macID)),
              opened(opened),
              sitUntil(opened + helloDeadlineSec) {}
        void send(const MacMessage& message) const { link->send(message); }
    };

    // What the service asks of the application. Empty members are steps of services not in
    // this build: no snapshot means no state is sent.
    struct Host {
        std::function<std::optional<GuestLink>()> guestLink;
        // The state one phone is shown; none while the application is gone.
        std::function<std::optional<MacState>(const Session& session)> snapshot;
        // A message of an authorised phone (commands, level requests, measurements).
        std::function<void(const PhoneMessage& message, Session& session)> handleAuthorised;
        // A level frame for the phones that asked for levels; none sends nothing.
        std::function<std::optional<MacMessage>()> levels;
        // Runs on every tick before the state push (audibility tracking).
        std::function<void()> tick;
        // The artwork bytes kept under a snapshot's artwork key; none sends no artwork.
        std::function<const std::vector<uint8_t>*(const std::string& key)> artwork;
        // A session is gone (its measurer abandons its run).
        std::function<void(Session& session)> dropped;
    };

    struct Options {
        bool advertise = true;
        std::string bindHost;        // empty: every address
        Bonjour* bonjour = nullptr;  // none: the system's
        // Draws a code from 0 to 9999; none: the secure random source.
        std::function<int()> drawCode;
    };

    static std::shared_ptr<RemoteService> make(RemoteStore& store, PairingCodeShowing& panel,
                                               Options options);
    ~RemoteService();

    // Starts the listener, the advertisement and the tick.
    void start(Host host);
    // The guest link may have changed: re-announces the TXT record when it did.
    void refreshAdvertisement();
    // Sends every authorised phone its snapshot when it differs from the last one sent.
    void pushState();
    // Forgets the phone and closes its connections.
    void unpair(const std::string& phoneID);
    // Sends one session its snapshot: always with `force`, else only when it changed. The
    // snapshot counts as sent only once it could be encoded.
    void sendState(Session& session, bool force);
    void updateMeters();

    // Observed by the settings window: the paired phones, newest seen first, and the ids of
    // the phones connected and authorised.
    Observed<std::vector<RemoteStore::PairedPhone>> pairedPhones;
    Observed<std::set<std::string>> connectedIDs;

    // The listener's port; 0 while none runs.
    uint16_t port() const;
    const std::vector<std::shared_ptr<Session>>& sessions() const { return sessions_; }
    // The name the advertisement was registered under, once it was.
    const std::string& advertisedName() const { return advertisedName_; }
    RemoteStore& store() { return store_; }

  private:
    struct Pairing {
        std::string phoneID;
        std::weak_ptr<Session> session;
        std::string code;
        double until = 0;
        std::string address;
        int wrongTries = 0;  // of this code
        double goneAt = 0;   // when its session was dropped
    };

    RemoteService(RemoteStore& store, PairingCodeShowing& panel, Options options);

    void startListener();
    TxtRecord txtRecord();
    std::string macName() const;
    void accept(std::shared_ptr<TcpConnection> connection);
    void handle(const PhoneMessage& message, const std::shared_ptr<Session>& session);
    void hello(const PhoneMessage::Hello& hello, const std::shared_ptr<Session>& session);
    void follow(const std::shared_ptr<Session>& session, const MacHandshake::Next& next);
    void authorise(const std::shared_ptr<Session>& session);
    void askForCode(const std::shared_ptr<Session>& session);
    void makeRoom(const std::shared_ptr<Session>& newcomer);
    bool isStranger(const Session& session) const;
    void wait(const std::shared_ptr<Session>& session, const std::string& reason);
    bool pairingHeld(double now) const;
    std::shared_ptr<Session> nextWaiting(double now) const;
    void offerPairing(double now);
    void drop(const std::shared_ptr<Session>& session);
    void refreshPhones();
    void tick();
    void scheduleTick();
    void scheduleMeter(uint64_t generation);
    void sendLevels();

    void beginPairing(const std::shared_ptr<Session>& session);
    void pair(const std::shared_ptr<Session>& session, const std::string& code,
              const std::optional<std::string>& key);
    void endPairing();
    void showCode(const Session& session);
    std::string drawCode();

    RemoteStore& store_;
    PairingCodeShowing& panel_;
    Options options_;
    Host host_;
    bool started_ = false;
    std::shared_ptr<Queue> queue_;
    std::unique_ptr<TcpListener> listener_;
    std::unique_ptr<BonjourAdvert> advert_;
    TxtRecord advertisedTxt_;
    std::string advertisedName_;
    std::vector<std::shared_ptr<Session>> sessions_;
    std::optional<Pairing> pairing_;
    PairingLimits limits_;
    bool meterRunning_ = false;
    uint64_t meterGeneration_ = 0;
    uint64_t listenerGeneration_ = 0;
};

}  // namespace ondrel
