#pragma once
// Runs one Node peer script of the Cast tests (the fake Cast device, the raw TLS peer, the
// codec check) with a JSON configuration, collects the JSON lines it prints, and waits for
// them within real-time bounds. The peer is stopped by its pid when the object goes.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/cast/wait.h"
#include "support/pulse/child_process.h"

namespace ondrel::casttest {

#ifndef ONDREL_NODE_EXECUTABLE
#define ONDREL_NODE_EXECUTABLE ""
#endif
#ifndef ONDREL_CAST_FAKE_DIR
#define ONDREL_CAST_FAKE_DIR ""
#endif

inline bool haveNode() {
    const std::string node = ONDREL_NODE_EXECUTABLE;
    return !node.empty() && node.find("NOTFOUND") == std::string::npos &&
           access(node.c_str(), X_OK) == 0;
}

class NodePeer {
  public:
    using Event = nlohmann::json;
    using Match = std::function<bool(const Event&)>;

    // Starts `script` (a file of the fake_device folder) and, when `awaitPort`, waits for its
    // "listening" line. Throws when node cannot start or the peer never listens.
    NodePeer(const std::string& script, const nlohmann::json& config, bool awaitPort = true)
        : child_(test::ChildProcess::Spec{
              {ONDREL_NODE_EXECUTABLE, std::string(ONDREL_CAST_FAKE_DIR) + "/" + script,
               config.dump()},
              {"PATH=/usr/bin:/bin", "HOME=/tmp"},
              true,
              true,
              ""}) {
        reader_ = std::thread([this] { readLines(); });
        if (awaitPort) {
            const auto listening =
                waitFor([](const Event& e) { return e.value("event", "") == "listening"; }, 15.0);
            if (!listening) throw std::runtime_error("the Node peer did not start listening");
            port_ = (*listening)["port"].get<uint16_t>();
        }
    }

    ~NodePeer() {
        child_.closeStdin();  // the peer exits when its input ends
        child_.wait(2.0);
        if (reader_.joinable()) reader_.join();
    }

    uint16_t port() const { return port_; }

    std::vector<Event> events() {
        std::lock_guard guard(mutex_);
        return events_;
    }

    std::vector<Event> matching(const Match& match) {
        std::vector<Event> found;
        for (const Event& e : events()) {
            if (match(e)) found.push_back(e);
        }
        return found;
    }

    // `match` runs under the peer's lock: it must not call back into the peer.
    std::optional<Event> waitFor(const Match& match, double timeoutSec,
                                 const std::function<void()>& pump = {}) {
        std::optional<Event> found;
        waitUntil(
            [&] {
                std::lock_guard guard(mutex_);
                for (const Event& e : events_) {
                    if (match(e)) {
                        found = e;
                        return true;
                    }
                }
                return false;
            },
            timeoutSec, pump);
        return found;
    }

    // Messages the device received, in order.
    std::vector<Event> received(const std::string& type) {
        return matching([&](const Event& e) {
            return e.value("event", "") == "rx" && e["payload"].is_object() &&
                   e["payload"].value("type", "") == type;
        });
    }

    static Match rx(const std::string& type) {
        return [type](const Event& e) {
            return e.value("event", "") == "rx" && e["payload"].is_object() &&
                   e["payload"].value("type", "") == type;
        };
    }
    static Match event(const std::string& name) {
        return [name](const Event& e) { return e.value("event", "") == name; };
    }

  private:
    void readLines() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(child_.stdoutFd(), buffer, sizeof buffer);
            if (got <= 0) break;
            pending.append(buffer, static_cast<size_t>(got));
            size_t newline = 0;
            while ((newline = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                Event parsed = Event::parse(line, nullptr, false);
                if (parsed.is_discarded()) continue;
                std::lock_guard guard(mutex_);
                events_.push_back(std::move(parsed));
            }
        }
    }

    test::ChildProcess child_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<Event> events_;
    uint16_t port_ = 0;
};

}  // namespace ondrel::casttest
