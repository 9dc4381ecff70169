#include "app/remote/remote_service.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include "platform/clock/clock.h"
#include "platform/crypto/crypto.h"
#include "platform/host/host.h"
#include "platform/log/log.h"
#include "platform/net/peer_key.h"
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

std::string RemoteService::throttledReason(int secondsLeft) {
    return "Too many wrong codes on this network. Type the code again in " +
           std::to_string(secondsLeft) + " seconds.";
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

void RemoteService::accept(std::shared_ptr<TcpConnection> connection) {
    const std::string address = peerLimitKey(connection->remoteEndpoint());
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
    makeRoom(session);
    link->start();
}

bool RemoteService::isStranger(const Session& session) const {
    if (session.authorised) return false;
    // The phone whose code is on the screen keeps its place.
    return !(pairing_ && pairing_->session.lock().get() == &session);
}

void RemoteService::makeRoom(const std::shared_ptr<Session>& newcomer) {
    const double now = monotonicNow();
    for (;;) {
        std::map<std::string, int> byAddress;
        int strangers = 0;
        for (const auto& s : sessions_) {
            if (!isStranger(*s)) continue;
            ++strangers;
            ++byAddress[s->address];
        }
        const bool addressFull = byAddress[newcomer->address] > maxStrangersPerAddress;
        if (!addressFull && strangers <= maxStrangers) return;
        // The victim: from the newcomer's address when that is over its share, else from
        // the address holding the most; one proving a stored token only when no other is
        // left (its proof takes one exchange, and a phone id alone is no secret); then the
        // one whose address guessed most; the oldest.
        std::shared_ptr<Session> victim;
        auto rank = [&](const Session& s) {
            return std::tuple(s.proving, -byAddress[s.address],
                              -limits_.missesOnRecord(s.address, now), s.opened);
        };
        for (const auto& s : sessions_) {
            if (s == newcomer || !isStranger(*s)) continue;
            if (addressFull && s->address != newcomer->address) continue;
            if (!victim || rank(*s) < rank(*victim)) victim = s;
        }
        if (!victim) return;
        victim->link->cancel();
        drop(victim);
    }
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
        // Only the phone pairing, from where it pairs: a phone id alone is no secret.
        if (pairing_ && session->helloAccepted && pairing_->phoneID == session->phoneID &&
            pairing_->address == session->address)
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
    session->proving = token && next.kind == MacHandshake::Next::Kind::send;
    session->waiting = false;
    session->sitUntil = monotonicNow() + (session->proving ? proveDeadlineSec : strangerSitSec);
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
            session->proving = false;
            session->waiting = false;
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
    session->proving = false;
    if (limits_.isLocked(session->address, now)) {
        wait(session, lockedReason(limits_.secondsLeft(session->address, now)));
        return;
    }
    beginPairing(session);
}

// The phone is told why it waits; the tick shows its code once the slot and its address allow.
void RemoteService::wait(const std::shared_ptr<Session>& session, const std::string& reason) {
    if (!session->waiting) {
        session->waiting = true;
        session->waitingSince = monotonicNow();
    }
    session->send(MacMessage::PairRefused{.reason = reason});
}

void RemoteService::drop(const std::shared_ptr<Session>& session) {
    const auto it = std::find(sessions_.begin(), sessions_.end(), session);
    if (it == sessions_.end()) return;
    if (host_.dropped) host_.dropped(*session);
    if (pairing_ && pairing_->session.lock() == session) pairing_->goneAt = monotonicNow();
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
        // A phone waiting its turn keeps its place; the room bounds how many wait.
        if (session->waiting) session->sitUntil = std::max(session->sitUntil, now + strangerSitSec);
        if (now > session->sitUntil) session->link->cancel();
    }
    offerPairing(now);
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

// The slot is held while the phone whose code is shown is here (or has just left, for its
// return) and its code has not long lapsed.
bool RemoteService::pairingHeld(double now) const {
    if (!pairing_ || now > pairing_->until + lateCodeSec) return false;
    return !pairing_->session.expired() || now - pairing_->goneAt < returnGraceSec;
}

// The waiting phone that gets the slot next: from the address with the fewest wrong codes on
// record, then the one whose address had its last turn longest ago, then the longest waiting.
// Every address that held the slot goes behind those that have not.
std::shared_ptr<RemoteService::Session> RemoteService::nextWaiting(double now) const {
    std::shared_ptr<Session> best;
    auto rank = [&](const Session& s) {
        return std::tuple(limits_.missesOnRecord(s.address, now), limits_.lastStart(s.address),
                          s.waitingSince);
    };
    for (const auto& s : sessions_) {
        if (!s->waiting || s->authorised || !s->helloAccepted) continue;
        if (limits_.isLocked(s->address, now) || !limits_.mayStart(s->address, s->phoneID, now))
            continue;
        if (!best || rank(*s) < rank(*best)) best = s;
    }
    return best;
}

void RemoteService::offerPairing(double now) {
    auto next = nextWaiting(now);
    if (!next) return;
    if (pairingHeld(now)) {
        // A phone whose address has guessed wrong gives way to one whose address has
        // guessed less: a guesser cannot sit on the slot while a phone waits.
        auto holder = pairing_->session.lock();
        if (!holder || limits_.missesOnRecord(holder->address, now) <=
                           limits_.missesOnRecord(next->address, now))
            return;
        endPairing();
        wait(holder, busyReason);
    }
    beginPairing(next);
}

void RemoteService::beginPairing(const std::shared_ptr<Session>& session) {
    if (!session->helloAccepted) return;  // no panel for a phone that never said who it is
    const double now = monotonicNow();
    if (pairing_ && pairing_->phoneID == session->phoneID && now < pairing_->until &&
        (pairing_->session.expired() || pairing_->address == session->address)) {
        // The same phone again (reconnected): the same code, kept a while longer.
        pairing_->session = session;
        pairing_->address = session->address;
        pairing_->until = std::max(pairing_->until, now + codeKeptAtLeastSec);
        session->waiting = false;
        session->sitUntil = std::max(session->sitUntil, pairing_->until + lateCodeSec);
        return;
    }
    // A code on the screen is never replaced by another phone's, and one address does not
    // draw code after code.
    if (pairingHeld(now) || !limits_.mayStart(session->address, session->phoneID, now))
        return wait(session, busyReason);
    limits_.recordStart(session->address, session->phoneID, now);
    pairing_ = Pairing{.phoneID = session->phoneID,
                       .session = session,
                       .code = drawCode(),
                       .until = now + codeValiditySec,
                       .address = session->address};
    session->waiting = false;
    session->sitUntil = std::max(session->sitUntil, pairing_->until + lateCodeSec);
    showCode(*session);
}

void RemoteService::showCode(const Session& session) {
    std::weak_ptr<RemoteService> weak = weak_from_this();
    panel_.show(pairing_->code, session.phoneName, [weak] {
        auto self = weak.lock();
        if (!self || !self->pairing_) return;
        if (auto asking = self->pairing_->session.lock())
            asking->send(MacMessage::PairRefused{.reason = cancelledReason});
        // The owner said no: that address asks again only after the spacing.
        self->limits_.recordStart(self->pairing_->address, "", monotonicNow());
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
        // A new code, not the expired one extended; a phone already waiting goes first.
        endPairing();
        wait(session, expiredReason);
        return offerPairing(now);
    }
    // Not checked at all until the network's allowance of wrong codes has room again.
    if (const int seconds = limits_.secondsUntilChecked(address, now))
        return refuse(throttledReason(seconds));
    if (code != pairing_->code) {
        if (limits_.recordMiss(address, now)) {
            endPairing();
            return wait(session, lockedReason(limits_.secondsLeft(address, now)));
        }
        if (++pairing_->wrongTries < triesPerCode) return refuse(mismatchReason);
        pairing_->code = drawCode();
        pairing_->wrongTries = 0;
        refuse(replacedReason);
        return showCode(*session);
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
