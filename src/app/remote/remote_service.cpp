#include "app/remote/remote_service.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock/clock.h"
#include "platform/crypto/crypto.h"
#include "platform/host/host.h"
#include "platform/log/log.h"
#include "remotekit/remote/line_codec.h"
#include "remotekit/remote/mac_advert.h"
#include "remotekit/remote/peer_text.h"
#include "remotekit/remote/remote_clock.h"
#include "remotekit/remote/remote_listener.h"

namespace ondrel {

std::string RemoteService::lockedReason(int secondsLeft) {
    return "Too many wrong codes. In " + std::to_string(secondsLeft) +
           " seconds the computer shows a new one.";
}

std::shared_ptr<RemoteService> RemoteService::make(RemoteStore& store, PairingCodeShowing& panel,
                                                   Options options) {
    return std::shared_ptr<RemoteService>(new RemoteService(store, panel, std::move(options)));
}

RemoteService::RemoteService(RemoteStore& store, PairingCodeShowing& panel, Options options)
    : store_(store),
      panel_(panel),
      options_(std::move(options)),
      queue_(dispatcher().makeSerialQueue(queueLabel)) {
    store_.purgeLegacyTokens();
    pairedPhones.set(store_.pairedPhones());
}

RemoteService::~RemoteService() {
    if (listener_) listener_->cancel();
    for (const auto& session : sessions_) session->link->cancel();
}

uint16_t RemoteService::port() const {
    return listener_ ? listener_->port() : 0;
}

std::string RemoteService::macName() const {
    const auto name = computerName();
    return name && !name->empty() ? *name : "Computer";
}

void RemoteService::start(Host host) {
    if (started_) return;
    started_ = true;
    host_ = std::move(host);
    startListener();
    scheduleTick();
}

// ---- listener and advertisement ------------------------------------------------------------

void RemoteService::startListener() {
    try {
        listener_ = std::make_unique<TcpListener>(0, Link::tcpParameters(), options_.bindHost);
    } catch (const NetError& error) {
        logSystemf(LogLevel::error, "", "Ondrel remote: listener failed %@", {error.what()});
        return;
    }
    // The protocol's caps: no LAN host holds more than its share of connections.
    listener_->setLimits(
        {.maxOpen = RemoteListener::maxConnections, .maxPerPeer = RemoteListener::maxPerAddress});
    const uint64_t generation = ++listenerGeneration_;
    std::weak_ptr<RemoteService> weak = weak_from_this();
    listener_->setNewConnectionHandler([weak](std::shared_ptr<TcpConnection> connection) {
        mainQueue().async([weak, connection = std::move(connection)]() mutable {
            if (auto self = weak.lock()) self->accept(std::move(connection));
        });
    });
    listener_->setStateHandler([weak, generation](TcpListener::State state, const std::string&) {
        if (state != TcpListener::State::failed) return;
        mainQueue().async([weak, generation] {
            auto self = weak.lock();
            if (!self || self->listenerGeneration_ != generation) return;
            if (self->listener_) self->listener_->cancel();
            self->listener_.reset();
            self->advert_.reset();
            mainQueue().asyncAfter(listenerRetrySec, [weak] {
                auto self = weak.lock();
                if (self && !self->listener_) self->startListener();
            });
        });
    });
    if (options_.advertise) {
        Bonjour& service = options_.bonjour ? *options_.bonjour : bonjour();
        advertisedTxt_ = txtRecord();
        advert_ = service.advertise(macName(), serviceType, listener_->port(), advertisedTxt_,
                                    [weak](const AdvertState& state) {
                                        auto self = weak.lock();
                                        if (self && state.kind == AdvertState::Kind::registered)
                                            self->advertisedName_ = state.name;
                                    });
    }
    listener_->start(queue_);
}

TxtRecord RemoteService::txtRecord() {
    std::optional<GuestLink> link;
    if (host_.guestLink) link = host_.guestLink();
    const auto txt = MacAdvert::txt(store_.macID(), link);
    return TxtRecord(txt.begin(), txt.end());
}

void RemoteService::refreshAdvertisement() {
    if (!options_.advertise || !listener_ || !advert_) return;
    auto txt = txtRecord();
    if (txt == advertisedTxt_) return;
    advertisedTxt_ = txt;
    advert_->setTxt(txt);
}

// ---- sessions ------------------------------------------------------------------------------

namespace {

// "192.0.2.7:5123" -> "192.0.2.7", "[fe80::1]:5123" -> "fe80::1".
std::string addressOf(const std::string& endpoint) {
    if (endpoint.starts_with('[')) return endpoint.substr(1, endpoint.find(']') - 1);
    return endpoint.substr(0, endpoint.rfind(':'));
}

}  // namespace

void RemoteService::accept(std::shared_ptr<TcpConnection> connection) {
    const std::string address = addressOf(connection->remoteEndpoint());
    int strangers = 0, strangersThere = 0;
    for (const auto& s : sessions_) {
        if (s->authorised) continue;
        ++strangers;
        if (s->address == address) ++strangersThere;
    }
    if (strangers >= maxStrangers || strangersThere >= maxStrangersPerAddress) {
        connection->cancel();
        return;
    }
    auto link = std::make_shared<Link>(std::move(connection), queue_, Link::phoneLineBytes);
    auto session = std::make_shared<Session>(link, address, store_.macID(), monotonicNow());
    std::weak_ptr<RemoteService> weakSelf = weak_from_this();
    std::weak_ptr<Session> weakSession = session;
    std::weak_ptr<Link> weakLink = link;
    link->onMessage = [weakSelf, weakSession, weakLink](PhoneMessage message) {
        if (const auto* ping = message.as<PhoneMessage::Ping>()) {
            // Answered here, never through the main thread, so the phone's clock sync sees
            // only the network's delay.
            if (auto link = weakLink.lock()) {
                link->send(MacMessage::Pong{
                    .id = ping->id, .phoneSent = ping->phoneSent, .macTime = RemoteClock::now()});
            }
            return;
        }
        mainQueue().async([weakSelf, weakSession, message = std::move(message)] {
            auto self = weakSelf.lock();
            auto session = weakSession.lock();
            if (self && session) self->handle(message, session);
        });
    };
    link->onState = [weakSelf, weakSession](TcpConnection::State state) {
        if (state != TcpConnection::State::failed && state != TcpConnection::State::cancelled)
            return;
        mainQueue().async([weakSelf, weakSession] {
            auto self = weakSelf.lock();
            auto session = weakSession.lock();
            if (self && session) self->drop(session);
        });
    };
    sessions_.push_back(session);
    link->start();
}

void RemoteService::handle(const PhoneMessage& message, const std::shared_ptr<Session>& session) {
    if (const auto* hello = message.as<PhoneMessage::Hello>()) {
        this->hello(*hello, session);
    } else if (const auto* pair = message.as<PhoneMessage::Pair>()) {
        this->pair(session, pair->code, pair->key);
    } else if (const auto* prove = message.as<PhoneMessage::Prove>()) {
        if (session->authorised || !session->helloAccepted) return;
        follow(session, session->handshake.prove(prove->proof, macName(),
                                                 store_.token(session->phoneID, store_.now())));
    } else if (message.is<PhoneMessage::Ping>()) {
        // answered on the connection's queue
    } else if (message.is<PhoneMessage::StopPairing>()) {
        if (pairing_ && session->helloAccepted && pairing_->phoneID == session->phoneID)
            endPairing();
    } else if (session->authorised && host_.handleAuthorised) {
        host_.handleAuthorised(message, *session);
    }
}

void RemoteService::hello(const PhoneMessage::Hello& hello,
                          const std::shared_ptr<Session>& session) {
    if (session->authorised) {
        // An authorised phone says hello again: only the same phone may, and it proves itself
        // anew. Another id on this connection would take over the first phone's session.
        if (hello.phoneID != session->phoneID) {
            session->link->cancel();
            return;
        }
        session->authorised = false;
        session->lastState.reset();
        session->artworkKey.reset();
        session->wantsLevels = false;
        refreshPhones();
        updateMeters();
    }
    session->phoneID = hello.phoneID;
    session->phoneName = cleanPeerName(hello.phoneName, maxPeerNameCharacters);
    const bool safe = isSafePhoneID(session->phoneID);
    const auto token = safe ? store_.token(session->phoneID, store_.now()) : std::nullopt;
    const auto next =
        session->handshake.hello(session->phoneID, hello.nonce, hello.version, macName(), token);
    session->helloAccepted = safe && next.kind != MacHandshake::Next::Kind::outdated &&
                             next.kind != MacHandshake::Next::Kind::ignore;
    follow(session, next);
}

void RemoteService::follow(const std::shared_ptr<Session>& session,
                           const MacHandshake::Next& next) {
    using Kind = MacHandshake::Next::Kind;
    switch (next.kind) {
        case Kind::send:
        case Kind::outdated:  // the connection stays; the handshake deadline ends it
            for (const auto& message : next.messages) session->send(message);
            break;
        case Kind::askForCode:
            for (const auto& message : next.messages) session->send(message);
            askForCode(session);
            break;
        case Kind::authorised:
            session->authorised = true;
            store_.markSeen(session->phoneID, session->phoneName);
            refreshPhones();
            for (const auto& message : next.messages) session->send(message);
            sendState(*session, true);
            break;
        case Kind::ignore:
            break;
    }
}

void RemoteService::askForCode(const std::shared_ptr<Session>& session) {
    const double now = monotonicNow();
    if (limits_.isLocked(session->address, now)) {
        lockedOut_ = session;
        session->send(MacMessage::PairRefused{
            .reason = lockedReason(limits_.secondsLeft(session->address, now))});
        return;
    }
    beginPairing(session);
}

void RemoteService::drop(const std::shared_ptr<Session>& session) {
    const auto it = std::find(sessions_.begin(), sessions_.end(), session);
    if (it == sessions_.end()) return;
    if (host_.dropped) host_.dropped(*session);
    sessions_.erase(it);
    refreshPhones();
    updateMeters();
}

void RemoteService::refreshPhones() {
    std::set<std::string> ids;
    for (const auto& session : sessions_) {
        if (session->authorised) ids.insert(session->phoneID);
    }
    connectedIDs.set(std::move(ids));
    pairedPhones.set(store_.pairedPhones());
}

void RemoteService::unpair(const std::string& phoneID) {
    store_.forget(phoneID);
    for (const auto& session : sessions_) {
        if (session->phoneID == phoneID) session->link->cancel();
    }
    refreshPhones();
}

// ---- state and levels ----------------------------------------------------------------------

void RemoteService::pushState() {
    const auto sessions = sessions_;  // a send never changes the list, but a host might
    for (const auto& session : sessions) {
        if (session->authorised) sendState(*session, false);
    }
}

void RemoteService::sendState(Session& session, bool force) {
    if (!host_.snapshot) return;
    auto state = host_.snapshot(session);
    if (!state) return;
    // Artwork first, once per track and session, so the phone has it when the state names it.
    if (state->nowPlaying && state->nowPlaying->artworkKey && host_.artwork &&
        session.artworkKey != state->nowPlaying->artworkKey) {
        const std::string& key = *state->nowPlaying->artworkKey;
        if (const auto* bytes = host_.artwork(key)) {
            session.artworkKey = key;
            session.send(MacMessage::Artwork{.key = key, .jpeg = *bytes});
        }
    }
    if (!force && session.lastState == state) return;
    std::string line;
    try {
        line = LineCodec::encode(MacMessage(MacMessage::State{.value = *state}));
    } catch (const JsonEncodeError&) {
        return;  // not sent, so not remembered as sent
    }
    session.link->connection()->send(std::move(line));
    session.lastState = std::move(state);
}

void RemoteService::updateMeters() {
    const bool wanted = std::any_of(sessions_.begin(), sessions_.end(),
                                    [](const auto& s) { return s->authorised && s->wantsLevels; });
    if (wanted == meterRunning_) return;
    meterRunning_ = wanted;
    ++meterGeneration_;
    if (wanted) scheduleMeter(meterGeneration_);
}

void RemoteService::scheduleMeter(uint64_t generation) {
    std::weak_ptr<RemoteService> weak = weak_from_this();
    mainQueue().asyncAfter(meterSec, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->meterGeneration_ != generation) return;
        self->sendLevels();
        self->scheduleMeter(generation);
    });
}

void RemoteService::sendLevels() {
    if (!host_.levels) return;
    const auto frame = host_.levels();
    if (!frame) return;
    for (const auto& session : sessions_) {
        if (session->authorised && session->wantsLevels) session->send(*frame);
    }
}

// ---- tick ----------------------------------------------------------------------------------

void RemoteService::scheduleTick() {
    std::weak_ptr<RemoteService> weak = weak_from_this();
    mainQueue().asyncAfter(tickSec, [weak] {
        if (auto self = weak.lock()) {
            self->tick();
            self->scheduleTick();
        }
    });
}

void RemoteService::tick() {
    const double now = monotonicNow();
    if (pairing_ && pairing_->session.expired() && now > pairing_->until) endPairing();
    for (const auto& session : sessions_) {
        if (session->authorised) continue;
        const double age = now - session->opened;
        if ((age > helloDeadlineSec && session->phoneID.empty()) || age > handshakeDeadlineSec)
            session->link->cancel();
    }
    if (auto waiting = lockedOut_.lock(); waiting && !limits_.isLocked(waiting->address, now)) {
        lockedOut_.reset();
        const bool present =
            std::find(sessions_.begin(), sessions_.end(), waiting) != sessions_.end();
        if (!pairing_ && present && !waiting->authorised) beginPairing(waiting);
    } else if (!waiting) {
        lockedOut_.reset();
    }
    if (host_.tick) host_.tick();
    pushState();
}

// ---- pairing by code -----------------------------------------------------------------------

std::string RemoteService::drawCode() {
    int value = 0;
    if (options_.drawCode) {
        value = std::clamp(options_.drawCode(), 0, 9999);
    } else {
        // Rejection sampling keeps every code equally likely.
        for (;;) {
            const auto bytes = crypto::randomBytes(2);
            const int drawn = (bytes[0] << 8) | bytes[1];
            if (drawn < 60000) {
                value = drawn % 10000;
                break;
            }
        }
    }
    char text[8];
    std::snprintf(text, sizeof text, "%04d", value);
    return text;
}

void RemoteService::beginPairing(const std::shared_ptr<Session>& session) {
    if (!session->helloAccepted) return;  // no panel for a phone that never said who it is
    const double now = monotonicNow();
    if (pairing_ && pairing_->phoneID == session->phoneID && now < pairing_->until) {
        pairing_->session = session;
        pairing_->until = std::max(pairing_->until, now + codeKeptAtLeastSec);
        return;
    }
    pairing_ = Pairing{.phoneID = session->phoneID,
                       .session = session,
                       .code = drawCode(),
                       .until = now + codeValiditySec};
    std::weak_ptr<RemoteService> weak = weak_from_this();
    panel_.show(pairing_->code, session->phoneName, [weak] {
        auto self = weak.lock();
        if (!self || !self->pairing_) return;
        if (auto asking = self->pairing_->session.lock())
            asking->send(MacMessage::PairRefused{.reason = cancelledReason});
        self->pairing_.reset();
    });
}

void RemoteService::endPairing() {
    pairing_.reset();
    panel_.hide();
}

void RemoteService::pair(const std::shared_ptr<Session>& session, const std::string& code,
                         const std::optional<std::string>& key) {
    if (!session->helloAccepted) return;  // a code without a hello names no phone
    const double now = monotonicNow();
    auto refuse = [&](const std::string& reason) {
        session->send(MacMessage::PairRefused{.reason = reason});
    };
    const std::string& address = session->address;
    if (limits_.isLocked(address, now))
        return refuse(lockedReason(limits_.secondsLeft(address, now)));
    if (!key) return refuse(MacHandshake::updateReason);
    if (!pairing_ || pairing_->session.lock() != session) {
        refuse(noCodeReason);
        return beginPairing(session);
    }
    if (now > pairing_->until) {
        refuse(expiredReason);
        pairing_.reset();  // a new code, not the expired one extended
        return beginPairing(session);
    }
    if (code != pairing_->code) {
        if (!limits_.recordMiss(address, now)) return refuse(mismatchReason);
        endPairing();
        lockedOut_ = session;
        return refuse(lockedReason(limits_.secondsLeft(address, now)));
    }
    auto reply = session->handshake.pair(key);
    if (!reply) return refuse(unusableKeyReason);
    limits_.recordSuccess(address);
    store_.setToken(reply->first, session->phoneID, session->phoneName);
    endPairing();
    session->authorised = true;
    refreshPhones();
    session->send(reply->second);
    sendState(*session, true);
}

}  // namespace ondrel
