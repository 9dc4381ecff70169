#include "remotekit/remote/phone_client.h"

#include "remotekit/remote/peer_text.h"

namespace ondrel {

std::shared_ptr<PhoneClient> PhoneClient::make(std::string phoneID, std::string phoneName,
                                               std::optional<std::string> token,
                                               std::shared_ptr<Queue> queue, Options options) {
    return std::shared_ptr<PhoneClient>(new PhoneClient(
        std::move(phoneID), std::move(phoneName), std::move(token), std::move(queue), options));
}

PhoneClient::PhoneClient(std::string phoneID, std::string phoneName,
                         std::optional<std::string> token, std::shared_ptr<Queue> queue,
                         Options options)
    : queue_(std::move(queue)),
      options_(options),
      handshake_(std::move(phoneID), std::move(phoneName), std::move(token)) {}

void PhoneClient::connect(const std::string& host, uint16_t port) {
    connect(
        TcpConnection::to(host, port, RemoteConnection<PhoneMessage, MacMessage>::tcpParameters()));
}

void PhoneClient::connect(std::shared_ptr<TcpConnection> transport) {
    link_ = std::make_shared<RemoteConnection<PhoneMessage, MacMessage>>(
        std::move(transport), queue_, options_.macLineBytes);
    std::weak_ptr<PhoneClient> weak = shared_from_this();
    link_->onMessage = [weak](MacMessage message) {
        if (auto self = weak.lock()) self->handle(message);
    };
    link_->onState = [weak](TcpConnection::State state) {
        auto self = weak.lock();
        if (!self) return;
        if (state == TcpConnection::State::ready) {
            self->link_->send(self->handshake_.hello());
            self->expectAnswer();
        } else if (state == TcpConnection::State::failed ||
                   state == TcpConnection::State::cancelled) {
            self->answered();
            if (self->closed_) return;
            self->closed_ = true;
            self->ready_ = false;
            self->emit(Event{Event::Kind::closed, {}, std::nullopt});
        }
    };
    link_->start();
}

void PhoneClient::enterCode(const std::string& code) {
    if (!link_) return;
    link_->send(handshake_.pair(code));
    expectAnswer();
}

void PhoneClient::send(const PhoneMessage& message) {
    if (link_) link_->send(message);
}

void PhoneClient::ping() {
    send(PhoneMessage::Ping{.id = nextPingID_++, .phoneSent = RemoteClock::now()});
}

void PhoneClient::close() {
    answered();
    if (link_) link_->cancel();
}

void PhoneClient::emit(Event event) {
    if (onEvent) onEvent(event);
}

// Arms the deadline for the computer's next answer; any answer (or a newer wait) disarms it.
void PhoneClient::expectAnswer() {
    const uint64_t generation = ++answerGeneration_;
    std::weak_ptr<PhoneClient> weak = shared_from_this();
    queue_->asyncAfter(options_.answerTimeoutSec, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->answerGeneration_ != generation || self->closed_) return;
        self->closed_ = true;
        self->ready_ = false;
        self->emit(Event{Event::Kind::timedOut, {}, std::nullopt});
        if (self->link_) self->link_->cancel();
    });
}

void PhoneClient::handle(const MacMessage& message) {
    if (const auto* welcome = message.as<MacMessage::Welcome>()) {
        answered();
        macName_ = cleanPeerName(welcome->macName);
        const auto next = handshake_.welcome(welcome->macID, welcome->paired, welcome->challenge,
                                             welcome->proof, welcome->version);
        using Kind = PhoneHandshake::Next::Kind;
        switch (next.kind) {
            case Kind::send:
                link_->send(*next.message);
                expectAnswer();
                break;
            case Kind::needsCode:
                emit(Event{Event::Kind::needsCode, {}, std::nullopt});
                break;
            case Kind::ready:
                ready_ = true;
                emit(Event{Event::Kind::ready, {}, std::nullopt});
                break;
            case Kind::macOutdated:
                emit(Event{Event::Kind::macOutdated, {}, std::nullopt});
                break;
            default:
                break;
        }
        return;
    }
    if (const auto* paired = message.as<MacMessage::Paired>()) {
        answered();
        const auto next = handshake_.paired(paired->key);
        if (next.kind == PhoneHandshake::Next::Kind::paired) {
            ready_ = true;
            emit(Event{Event::Kind::paired, *next.token, std::nullopt});
        } else {
            emit(Event{Event::Kind::failed, {}, std::nullopt});
        }
        return;
    }
    if (const auto* refused = message.as<MacMessage::PairRefused>()) {
        answered();
        emit(Event{Event::Kind::refused, refused->reason, std::nullopt});
        return;
    }
    if (const auto* pong = message.as<MacMessage::Pong>()) {
        clockSync_.add(ClockSample{
            .sent = pong->phoneSent, .macTime = pong->macTime, .received = RemoteClock::now()});
        return;
    }
    if (const auto* state = message.as<MacMessage::State>()) lastState_ = state->value;
    emit(Event{Event::Kind::message, {}, message});
}

}  // namespace ondrel
