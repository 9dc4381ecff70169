#pragma once
// Test helpers for the remote link over real loopback TCP: a way to let virtual-time queues
// run while real bytes travel, and a small computer side that drives MacHandshake per
// connection the way the remote host does (stored tokens, one code, pings answered at once).

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/dispatch/test_loop.h"
#include "remotekit/remote/handshake.h"
#include "remotekit/remote/remote_clock.h"
#include "remotekit/remote/remote_connection.h"
#include "remotekit/remote/remote_listener.h"
#include "support/wait.h"

namespace ondrel::testkit {

class MacSide {
  public:
    using Link = RemoteConnection<MacMessage, PhoneMessage>;

    struct Session {
        std::shared_ptr<Link> link;
        MacHandshake handshake{"5A2B7C1D-9E8F-4A3B-8C7D-6E5F4A3B2C1D"};
        std::string phoneID;
        bool authorised = false;
        bool closed = false;
        std::vector<PhoneMessage> received;
    };

    std::string macName = "Studio";
    std::string code = "0427";
    std::map<std::string, std::string> tokens;  // by phone id
    bool answerHandshake = true;                // false: a computer that never answers
    bool answerCodes = true;
    bool outdated = false;  // answers like a computer older than the minimum version
    std::vector<std::shared_ptr<Session>> sessions;

    explicit MacSide(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {
        listener_ = std::make_unique<RemoteListener>(0, queue_, "127.0.0.1");
        listener_->onConnection = [this](std::shared_ptr<Link> link) { accept(std::move(link)); };
        listener_->start();
    }

    uint16_t port() const { return listener_->port(); }

    MacState stateFor(const Session&) const {
        MacState state;
        state.macName = macName;
        state.appVersion = "1.0";
        state.masterEQ = RemoteEQ::flat();
        return state;
    }

  private:
    std::optional<std::string> storedToken(const std::string& phoneID) const {
        const auto it = tokens.find(phoneID);
        return it == tokens.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    void accept(std::shared_ptr<Link> link) {
        auto session = std::make_shared<Session>();
        session->link = std::move(link);
        std::weak_ptr<Session> weak = session;
        session->link->onMessage = [this, weak](PhoneMessage message) {
            if (auto s = weak.lock()) handle(*s, message);
        };
        session->link->onState = [weak](TcpConnection::State state) {
            auto s = weak.lock();
            if (s && (state == TcpConnection::State::failed ||
                      state == TcpConnection::State::cancelled)) {
                s->closed = true;
            }
        };
        sessions.push_back(session);
        session->link->start();
    }

    void follow(Session& s, const MacHandshake::Next& next) {
        for (const auto& message : next.messages) s.link->send(message);
        if (next.kind == MacHandshake::Next::Kind::authorised) {
            s.authorised = true;
            s.link->send(MacMessage::State{.value = stateFor(s)});
        }
    }

    void handle(Session& s, const PhoneMessage& message) {
        s.received.push_back(message);
        if (const auto* ping = message.as<PhoneMessage::Ping>()) {
            s.link->send(MacMessage::Pong{
                .id = ping->id, .phoneSent = ping->phoneSent, .macTime = RemoteClock::now()});
            return;
        }
        if (!answerHandshake) return;
        if (const auto* hello = message.as<PhoneMessage::Hello>()) {
            if (outdated) {
                s.link->send(MacMessage::Welcome{.macID = s.handshake.macID(),
                                                 .macName = macName,
                                                 .paired = false,
                                                 .challenge = std::nullopt,
                                                 .proof = std::nullopt,
                                                 .version = 1});
                return;
            }
            s.phoneID = hello->phoneID;
            follow(s, s.handshake.hello(hello->phoneID, hello->nonce, hello->version, macName,
                                        storedToken(s.phoneID)));
        } else if (const auto* prove = message.as<PhoneMessage::Prove>()) {
            if (!s.authorised)
                follow(s, s.handshake.prove(prove->proof, macName, storedToken(s.phoneID)));
        } else if (const auto* pair = message.as<PhoneMessage::Pair>()) {
            if (!answerCodes) return;
            if (pair->code != code) {
                s.link->send(MacMessage::PairRefused{.reason = "That code didn’t match."});
                return;
            }
            auto reply = s.handshake.pair(pair->key);
            if (!reply) {
                s.link->send(
                    MacMessage::PairRefused{.reason = "That didn’t work. Type the code again."});
                return;
            }
            tokens[s.phoneID] = reply->first;
            s.authorised = true;
            s.link->send(reply->second);
            s.link->send(MacMessage::State{.value = stateFor(s)});
        }
    }

    std::shared_ptr<Queue> queue_;
    std::unique_ptr<RemoteListener> listener_;
};

}  // namespace ondrel::testkit
