#pragma once
// Runs one Node peer script of the Cast tests (the fake Cast device, the raw TLS peer, the
// codec check) with a JSON configuration, collects the JSON lines it prints, and waits for
// them within real-time bounds. The peer is stopped when the object goes.

#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/process/line_reader.h"
#include "support/wait.h"

namespace ondrel::testkit {

#ifndef ONDREL_NODE_EXECUTABLE
#define ONDREL_NODE_EXECUTABLE ""
#endif
#ifndef ONDREL_CAST_FAKE_DIR
#define ONDREL_CAST_FAKE_DIR ""
#endif

// Node and the peers' npm packages the scripts load (tests/peers/setup installs them).
inline bool haveNodePeers() {
    namespace fs = std::filesystem;
    const std::string node = ONDREL_NODE_EXECUTABLE;
    const fs::path packages = fs::path(ONDREL_CAST_FAKE_DIR) / "../../../peers/node/node_modules";
    return !node.empty() && node.find("NOTFOUND") == std::string::npos && fs::exists(node) &&
           fs::exists(packages / "castv2") && fs::exists(packages / "ws");
}

class NodePeer {
  public:
    using Event = nlohmann::json;
    using Match = std::function<bool(const Event&)>;

    // Starts `script` (a file of the fake_device folder) and, when `awaitPort`, waits for its
    // "listening" line. Throws, with what the peer said, when node cannot start or the peer
    // never listens.
    NodePeer(const std::string& script, const nlohmann::json& config, bool awaitPort = true)
        : child_(ChildProcess::spawn(launchOf(script, config))) {
        reader_ = std::thread([this] { readLines(); });
        if (!awaitPort) return;
        // A peer that exits (a package it needs is missing) is not waited for.
        std::optional<Event> listening;
        waitUntil(
            [&] {
                listening = find(event("listening"));
                return listening || !child_.isRunning();
            },
            15.0);
        port_ = listening ? listening->value("port", uint16_t{0}) : uint16_t{0};
        if (port_ == 0) {
            stop();
            throw std::runtime_error("the Node peer " + script +
                                     " did not start listening; it said:\n" + otherOutput());
        }
    }

    ~NodePeer() { stop(); }

    uint16_t port() const { return port_; }

    std::vector<Event> events() {
        std::lock_guard guard(mutex_);
        return events_;
    }

    // What the peer printed that was not an event (its errors included).
    std::string otherOutput() {
        std::lock_guard guard(mutex_);
        return otherOutput_;
    }

    std::vector<Event> matching(const Match& match) {
        std::vector<Event> found;
        for (const Event& e : events()) {
            if (match(e)) found.push_back(e);
        }
        return found;
    }

    // The first event that `match` takes so far. `match` runs under the peer's lock: it must
    // not call back into the peer.
    std::optional<Event> find(const Match& match) {
        std::lock_guard guard(mutex_);
        for (const Event& e : events_) {
            if (match(e)) return e;
        }
        return std::nullopt;
    }

    std::optional<Event> waitFor(const Match& match, double timeoutSec,
                                 const std::function<void()>& pump = {}) {
        std::optional<Event> found;
        waitUntil([&] { return (found = find(match)).has_value(); }, timeoutSec, pump);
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
    static SpawnOptions launchOf(const std::string& script, const nlohmann::json& config) {
        SpawnOptions launch;
        launch.executable = ONDREL_NODE_EXECUTABLE;
        launch.arguments = {std::string(ONDREL_CAST_FAKE_DIR) + "/" + script, config.dump()};
        launch.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=/tmp"};
        launch.stdinMode = Stdio::pipe;
        launch.stdoutMode = Stdio::pipe;
        launch.stderrMode = Stdio::merge;
        return launch;
    }

    // The peer exits when its input ends; one that does not is ended.
    void stop() {
        child_.closeStdin();
        if (!child_.waitFor(2.0)) child_.terminate(1.0);
        if (reader_.joinable()) reader_.join();
    }

    void readLines() {
        LineReader lines(child_.stdoutFd());
        while (auto line = lines.next()) {
            Event parsed = Event::parse(*line, nullptr, false);
            std::lock_guard guard(mutex_);
            if (parsed.is_discarded()) {
                otherOutput_ += *line + "\n";
            } else {
                events_.push_back(std::move(parsed));
            }
        }
    }

    ChildProcess child_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<Event> events_;
    std::string otherOutput_;
    uint16_t port_ = 0;
};

}  // namespace ondrel::testkit
