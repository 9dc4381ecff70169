#pragma once
// A child process for tests: spawned with an exact environment, optionally with a pipe to its
// standard input or from its standard output, and stopped by its pid (SIGTERM, then SIGKILL
// after a grace period), always reaped.

#include <sys/types.h>

#include <string>
#include <vector>

namespace ondrel::test {

class ChildProcess {
  public:
    struct Spec {
        std::vector<std::string> argv;  // argv[0] is looked up in PATH of `env`
        std::vector<std::string> env;   // "KEY=value"; nothing else is inherited
        bool pipeStdin = false;
        bool pipeStdout = false;
        std::string logFile;  // standard error (and output, when not piped); empty: /dev/null
    };

    // Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const Spec& launch);
    ~ChildProcess();  // stop()
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    int stdinFd() const { return stdinFd_; }
    int stdoutFd() const { return stdoutFd_; }
    void closeStdin();

    // True while the child has not exited.
    bool running();
    // Waits for the child to exit by itself; returns its exit status (-1 when killed) or
    // stops it after `timeoutSec`.
    int wait(double timeoutSec);
    // SIGTERM, up to `graceSec` to exit, then SIGKILL; reaps the child. Returns the status.
    int stop(double graceSec = 5.0);

  private:
    bool reap(bool block);
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

// Finds a program in the standard binary folders; empty when absent.
std::string findProgram(const std::string& name);

}  // namespace ondrel::test
