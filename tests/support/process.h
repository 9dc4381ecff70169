#pragma once
// Child processes in tests, on the platform's ChildProcess: programs looked up in the standard
// binary folders, peers run to their end within a time limit with their output kept, and
// daemons whose log is collected in the background.

#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/process/child_process.h"

namespace ondrel::testkit {

// The program's path in the standard binary folders; empty when it is not installed.
std::string findProgram(const std::string& name);

struct FinishedRun {
    std::optional<ExitStatus> status;  // nullopt: still running at the time limit, then killed
    std::string output;
    std::string errorOutput;
    bool succeeded() const { return status && status->success(); }
};
// Runs a program for at most `seconds` (its standard streams are set here); throws
// ProcessError when it cannot start.
FinishedRun runWithin(SpawnOptions options, double seconds);

// A long-running child (a daemon) whose standard output and error are kept, to show when it
// misbehaves. Throws ProcessError when it cannot start.
class LoggedChild {
  public:
    explicit LoggedChild(SpawnOptions options);
    ~LoggedChild();  // stop()
    LoggedChild(const LoggedChild&) = delete;
    LoggedChild& operator=(const LoggedChild&) = delete;

    pid_t pid() const { return child_.pid(); }
    bool running() { return child_.isRunning(); }
    // SIGTERM, SIGKILL after `graceSeconds`; waits for the last of its output.
    ExitStatus stop(double graceSeconds = 5.0);
    std::string log() const;

  private:
    ChildProcess child_;
    mutable std::mutex mutex_;
    std::string log_;
    std::thread reader_;
};

}  // namespace ondrel::testkit
