#pragma once
// Voluntary switches of each of Qt's pool threads in this process, by thread id: a paint that
// hands its work to the pool and waits wakes them.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace ondrel::testkit {

inline std::map<std::string, long> poolThreadSwitches() {
    std::map<std::string, long> switches;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name != "Thread (pooled)") continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                switches[task.path().filename()] = std::stol(line.substr(24));
        }
    }
    return switches;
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
