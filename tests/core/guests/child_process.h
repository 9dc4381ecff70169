#pragma once
// Runs a peer program for an integration test, with its output captured and a time limit;
// the child is killed (by its pid) when it overruns.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock/host_clock.h"

extern char** environ;

namespace ondrel::testing {

struct ChildResult {
    int exitCode = -1;  // -1: did not exit by itself in time
    std::string out;
    std::string err;
};

inline ChildResult runChild(const std::vector<std::string>& argv, const std::string& workingDir,
                            double timeoutSec) {
    ChildResult result;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    const uint64_t end = monotonicTicks() + static_cast<uint64_t>(timeoutSec * 1e9);
    pollfd watch[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const uint64_t now = monotonicTicks();
        if (now >= end) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(watch, 2, static_cast<int>((end - now) / 1'000'000 + 1)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (watch[i].fd < 0 || !(watch[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(watch[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(watch[i].fd);
                watch[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& w : watch) {
        if (w.fd >= 0) close(w.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!killed && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace ondrel::testing
