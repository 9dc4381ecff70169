#pragma once
// Voluntary switches of each of Qt's pool threads in this process, by thread id: a paint that
// hands its work to the pool and waits wakes them.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ondrel::testkit {

namespace pool_detail {

// The pool threads' switches; with `onlyIfAsleep`, nothing while one of them is not asleep: a
// thread that has just handed back its work is still on its way to wait for the next, and the
// wait it is about to begin counts one switch more.
inline std::optional<std::map<std::string, long>> readSwitches(bool onlyIfAsleep) {
    std::map<std::string, long> switches;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name != "Thread (pooled)") continue;
        if (onlyIfAsleep) {
            std::string stat;
            std::getline(std::ifstream(task.path() / "stat"), stat);
            const size_t state = stat.rfind(')');
            if (state == std::string::npos || state + 2 >= stat.size()) continue;  // it ended
            if (stat[state + 2] != 'S') return std::nullopt;
        }
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                switches[task.path().filename()] = std::stol(line.substr(24));
        }
    }
    return switches;
}

}  // namespace pool_detail

// Voluntary switches of each pool thread, read once every one of them is asleep (for up to
// 5 s; after that as they stand).
inline std::map<std::string, long> poolThreadSwitches() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto switches = pool_detail::readSwitches(true)) return *switches;
        std::this_thread::yield();
    }
    return *pool_detail::readSwitches(false);
}

// The pool threads that woke since `before`, by id (a new thread counts).
inline std::vector<std::string> poolThreadsWokenSince(const std::map<std::string, long>& before) {
    std::vector<std::string> woken;
    for (const auto& [thread, switches] : poolThreadSwitches()) {
        const auto was = before.find(thread);
        if (was == before.end() || was->second != switches) woken.push_back(thread);
    }
    return woken;
}

}  // namespace ondrel::testkit
