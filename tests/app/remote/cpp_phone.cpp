// The shared library's phone client as a test phone.

#include <mutex>

#include "remote_phones.h"
#include "remotekit/remote/pairing_crypto.h"
#include "remotekit/remote/phone_client.h"
#include "remotekit/remote/remote_protocol.h"

namespace ondrel::testkit {
namespace {

class CppPhone final : public TestPhone {
  public:
    CppPhone(PhoneProfile profile, std::shared_ptr<Queue> queue)
        : profile_(std::move(profile)), queue_(std::move(queue)) {}
    ~CppPhone() override { close(); }

    void connect(uint16_t port, Opening opening) override {
        if (opening == Opening::hello) {
            PhoneClient::Options options;
            options.answerTimeoutSec = 1e9;  // the computer's time is virtual here
            client_ =
                PhoneClient::make(profile_.phoneID, profile_.name, profile_.token, queue_, options);
            client_->onEvent = [this](const PhoneClient::Event& event) { record(event); };
            client_->connect("127.0.0.1", port);
            return;
        }
        using Link = RemoteConnection<PhoneMessage, MacMessage>;
        bare_ = std::make_shared<Link>(TcpConnection::to("127.0.0.1", port, Link::tcpParameters()),
                                       queue_, LineCodec::maxLineBytes);
        bare_->onMessage = [this](MacMessage message) {
            if (message.is<MacMessage::Pong>()) return add("pong", "");
            if (const auto* refused = message.as<MacMessage::PairRefused>())
                return add("refused", refused->reason);
            if (const auto* welcome = message.as<MacMessage::Welcome>();
                welcome && !welcome->challenge)
                return add("macOutdated", "");
            if (message.is<MacMessage::Welcome>()) return add("welcome", "");
            if (message.is<MacMessage::State>()) return add("state", "");
        };
        bare_->onState = [this](TcpConnection::State state) {
            if (state == TcpConnection::State::failed || state == TcpConnection::State::cancelled)
                add("closed", "");
        };
        bare_->start();
        if (opening == Opening::outdated) {
            bare_->send(PhoneMessage::Hello{.phoneID = profile_.phoneID,
                                            .phoneName = profile_.name,
                                            .nonce = PairingCrypto::nonce(),
                                            .version = 1});
        }
    }

    void enterCode(const std::string& code) override {
        if (client_) client_->enterCode(code);
    }
    void helloAgain(const std::string& phoneID) override {
        sendMessage(PhoneMessage::Hello{.phoneID = phoneID,
                                        .phoneName = profile_.name,
                                        .nonce = PairingCrypto::nonce(),
                                        .version = remoteProtocolVersion});
    }
    void ping() override {
        if (client_) return client_->ping();
        sendMessage(PhoneMessage::Ping{.id = 1, .phoneSent = 1.5});
    }
    void sendLineOfBytes(size_t bytes) override {
        if (bare_) bare_->connection()->send(std::string(bytes, 'x') + "\n");
    }
    void pairWithoutHello() override {
        sendMessage(
            PhoneMessage::Pair{.code = "0000", .key = PairingCrypto::KeyPair().publicKey()});
    }
    void close() override {
        if (client_) client_->close();
        if (bare_) bare_->cancel();
    }

    std::vector<PhoneEvent> events() override {
        std::lock_guard lock(mutex_);
        auto out = events_;
        if (client_ && client_->clockSync().bestRTT()) out.push_back({"pong", ""});
        return out;
    }
    std::optional<std::string> token() override {
        return client_ ? client_->handshake().token() : std::nullopt;
    }

  private:
    void sendMessage(const PhoneMessage& message) {
        if (client_) client_->send(message);
        if (bare_) bare_->send(message);
    }
    void add(std::string kind, std::string text) {
        std::lock_guard lock(mutex_);
        events_.push_back({std::move(kind), std::move(text)});
    }
    void record(const PhoneClient::Event& event) {
        using Kind = PhoneClient::Event::Kind;
        switch (event.kind) {
            case Kind::needsCode:
                return add("needsCode", "");
            case Kind::paired:
                return add("paired", event.text);
            case Kind::ready:
                return add("ready", "");
            case Kind::macOutdated:
                return add("macOutdated", "");
            case Kind::refused:
                return add("refused", event.text);
            case Kind::closed:
            case Kind::timedOut:
                return add("closed", "");
            case Kind::failed:
                return add("failed", "");
            case Kind::message:
                if (event.message && event.message->is<MacMessage::State>()) add("state", "");
                return;
        }
    }

    PhoneProfile profile_;
    std::shared_ptr<Queue> queue_;
    std::shared_ptr<PhoneClient> client_;
    std::shared_ptr<RemoteConnection<PhoneMessage, MacMessage>> bare_;
    std::mutex mutex_;
    std::vector<PhoneEvent> events_;
};

}  // namespace

std::unique_ptr<TestPhone> makeCppPhone(const PhoneProfile& profile, std::shared_ptr<Queue> queue) {
    return std::make_unique<CppPhone>(profile, std::move(queue));
}

}  // namespace ondrel::testkit
