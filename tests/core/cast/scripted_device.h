#pragma once
// A Cast device scripted by the test, standing in for the channel to it, for the senders'
// tests on virtual time: it records what the sender sends (request ids assigned as the real
// channel does) and delivers what the test makes the device say, on the sender's queue.

#include <memory>
#include <string>
#include <vector>

#include "core/cast/cast_link.h"

namespace ondrel::testkit {

class ScriptedDevice final : public CastLink, public std::enable_shared_from_this<ScriptedDevice> {
  public:
    struct Sent {
        std::string destination;
        std::string namespace_;
        nlohmann::json payload;
        std::string type() const { return payload.value("type", ""); }
    };

    ScriptedDevice(std::string host, int port, std::shared_ptr<Queue> queue)
        : host(std::move(host)), port(port), queue_(std::move(queue)) {}

    void start() override { started = true; }

    std::optional<int64_t> send(const std::string& destination, const std::string& namespace_,
                                nlohmann::json payload, std::function<void()> completion) override {
        const std::string type = payload.value("type", "");
        std::optional<int64_t> id;
        if (type != "CONNECT" && type != "CLOSE" && type != "PING" && type != "PONG" &&
            !payload.contains("requestId")) {
            id = nextID_++;
            payload["requestId"] = *id;
        }
        sent.push_back(Sent{destination, namespace_, std::move(payload)});
        if (completion && !holdCompletions) queue_->async(std::move(completion));
        if (completion && holdCompletions) held.push_back(std::move(completion));
        return id;
    }

    // As on the real channel, sends still waiting complete once it is closed.
    void close() override {
        ++closes;
        for (auto& completion : held) queue_->async(std::move(completion));
        held.clear();
    }

    // What the device does.
    void ready() {
        queue_->async([self = shared_from_this()] {
            if (self->onReady) self->onReady();
        });
    }
    void say(const std::string& source, const std::string& namespace_, nlohmann::json payload) {
        CastMessage message{source, "sender-0", namespace_, payload.dump()};
        queue_->async([self = shared_from_this(), message] {
            if (self->onMessage) self->onMessage(message);
        });
    }
    void lose(const std::string& reason) {
        queue_->async([self = shared_from_this(), reason] {
            if (self->onLost) self->onLost(reason);
        });
    }

    // What the sender sent.
    std::vector<Sent> ofType(const std::string& type) const {
        std::vector<Sent> found;
        for (const auto& s : sent) {
            if (s.type() == type) found.push_back(s);
        }
        return found;
    }
    size_t count(const std::string& type) const { return ofType(type).size(); }
    const Sent& last(const std::string& type) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->type() == type) return *it;
        }
        throw std::runtime_error("nothing of type " + type + " was sent");
    }

    const std::string host;
    const int port;
    bool started = false;
    int closes = 0;
    bool holdCompletions = false;
    std::vector<std::function<void()>> held;
    std::vector<Sent> sent;

  private:
    std::shared_ptr<Queue> queue_;
    int64_t nextID_ = 1;
};

}  // namespace ondrel::testkit
