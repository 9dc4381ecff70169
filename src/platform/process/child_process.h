#pragma once
// Child processes started from an argument vector (never through a shell), with optional
// pipes to their standard input, output and error. Every descriptor we make is
// close-on-exec, so a child inherits only its three standard streams, and every signal
// starts at its default in the child (this process ignores some).

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/process_error.h"
#include "platform/process/unique_fd.h"

namespace ondrel {

// How the child ends.
struct ExitStatus {
    bool exited = false;  // true: ended by exit with `code`; false: ended by `signal`
    int code = 0;
    int signal = 0;
    bool success() const { return exited && code == 0; }
    bool operator==(const ExitStatus&) const = default;
};

enum class Stdio {
    null,     // /dev/null
    inherit,  // this process's own stream
    pipe,     // a pipe whose other end the ChildProcess holds
    merge,    // standard error only: into the same place as standard output
};

struct SpawnOptions {
    // The program's path. A bare name is looked up in PATH only when searchPath is set.
    std::string executable;
    // argv[1...]; argv[0] is the executable as given.
    std::vector<std::string> arguments;
    bool searchPath = false;
    // "NAME=value" entries; absent: this process's environment.
    std::optional<std::vector<std::string>> environment{};
    // Set on top of the environment above (replacing entries of the same name).
    std::map<std::string, std::string> environmentOverrides{};
    std::optional<std::filesystem::path> workingDirectory{};
    Stdio stdinMode = Stdio::null;
    Stdio stdoutMode = Stdio::null;
    Stdio stderrMode = Stdio::null;
    // Puts the child in a process group of its own; signals then go to the whole group.
    bool newProcessGroup = false;
};

// One child process. Writing standard input, reading its output and ending or waiting for
// it may happen on different threads at once; each stream is used by one thread.
class ChildProcess {
  public:
    // Starts the child; throws ProcessError (with the errno) when it cannot be started,
    // a program that does not exist included.
    static ChildProcess spawn(const SpawnOptions& options);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    // A child that still runs is killed (SIGKILL) and reaped; end it with terminate()
    // first for a graceful stop.
    ~ChildProcess();

    pid_t pid() const;
    // The parent's ends of the pipes; -1 when that stream is not a pipe or was taken.
    int stdinFd() const;
    int stdoutFd() const;
    int stderrFd() const;
    // Hands a pipe end to its reader or writer (an empty UniqueFd when there is none).
    UniqueFd takeStdin();
    UniqueFd takeStdout();
    UniqueFd takeStderr();

    // Writes to the child's standard input; false when it cannot (the child has gone).
    bool writeStdin(std::string_view bytes);
    // Ends the child's input (it reads end of file).
    void closeStdin();

    // Sends a signal unless the child has already been reaped; false when not sent.
    bool signal(int signalNumber);
    // The exit status when the child has ended (reaping it), else nullopt. Never blocks.
    std::optional<ExitStatus> tryWait();
    // Blocks until the child ends.
    ExitStatus wait();
    // Blocks at most `seconds`; nullopt when it still runs.
    std::optional<ExitStatus> waitFor(double seconds);
    // SIGTERM, then SIGKILL when the child is still running after `graceSeconds`.
    ExitStatus terminate(double graceSeconds = 1.0);
    bool isRunning() { return !tryWait().has_value(); }

    struct State;

  private:
    explicit ChildProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Runs a program to its end with its standard output and error collected (each kept to
// 16 MiB); `input` is written to its standard input first. Throws ProcessError when it cannot
// start.
struct CompletedProcess {
    ExitStatus status;
    std::string output;
    std::string errorOutput;
};
CompletedProcess runProcess(SpawnOptions options, std::string_view input = {});

}  // namespace ondrel
