#include "platform/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/process/fd_io.h"

extern char** environ;

namespace ondrel {

namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

[[noreturn]] void fail(const std::string& what, int error) {
    throw ProcessError(what + ": " + errorText(error), error);
}

// A descriptor that is never 0, 1 or 2, so that placing it onto a standard stream in the
// child always duplicates it (and drops close-on-exec) instead of being a no-op.
UniqueFd aboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO) return UniqueFd(fd);
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    if (moved < 0) fail("cannot make a pipe", error);
    return UniqueFd(moved);
}

struct Pipe {
    UniqueFd read, write;
};

Pipe makeChildPipe() {
    PipeEnds ends = makePipe();
    return {aboveStandardStreams(ends.read.release()), aboveStandardStreams(ends.write.release())};
}

class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }
    void check(int result, const char* what) {
        if (result != 0) fail(what, result);
    }

  private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
  public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

std::vector<std::string> buildEnvironment(const SpawnOptions& options) {
    std::vector<std::string> env;
    if (options.environment) {
        env = *options.environment;
    } else {
        for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
    }
    for (const auto& [name, value] : options.environmentOverrides) {
        if (name.empty() || name.find('=') != std::string::npos ||
            name.find('\0') != std::string::npos) {
            throw ProcessError(
                "cannot launch " + options.executable + ": bad environment variable name", EINVAL);
        }
        const std::string prefix = name + "=";
        std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
        env.push_back(prefix + value);
    }
    return env;
}

std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

ExitStatus decodeStatus(int status) {
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status), 0};
    if (WIFSIGNALED(status)) return {false, 0, WTERMSIG(status)};
    return {false, 0, 0};
}

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct ChildProcess::State {
    pid_t pid = -1;
    bool ownGroup = false;
    UniqueFd pidfd;  // when the kernel has them: race-free signals and waits
    UniqueFd in, out, err;
    std::mutex mutex;  // guards status and signalling
    std::optional<ExitStatus> status;
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        ChildProcess previous(std::move(*this));  // ends the child this one held
        state_ = std::move(other.state_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (!state_) return;
    if (!tryWait()) {
        signal(SIGKILL);
        wait();
    }
}

ChildProcess ChildProcess::spawn(const SpawnOptions& options) {
    const std::string what = "cannot launch " + options.executable;
    if (options.executable.empty()) throw ProcessError("cannot launch: no program given", EINVAL);
    if (options.stdinMode == Stdio::merge || options.stdoutMode == Stdio::merge) {
        throw ProcessError(what + ": only standard error can be merged", EINVAL);
    }

    auto state = std::make_unique<State>();
    FileActions actions;
    Pipe inPipe, outPipe, errPipe;

    // Order matters: standard output is in place before standard error may copy it.
    const auto place = [&](Stdio mode, int target, Pipe& pipe, bool childReads) {
        switch (mode) {
            case Stdio::inherit:
                return;
            case Stdio::null:
                actions.check(posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                                               childReads ? O_RDONLY : O_WRONLY, 0),
                              what.c_str());
                return;
            case Stdio::pipe:
                pipe = makeChildPipe();
                actions.check(
                    posix_spawn_file_actions_adddup2(
                        actions.get(), childReads ? pipe.read.get() : pipe.write.get(), target),
                    what.c_str());
                return;
            case Stdio::merge:
                actions.check(
                    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO),
                    what.c_str());
                return;
        }
    };
    place(options.stdinMode, STDIN_FILENO, inPipe, true);
    place(options.stdoutMode, STDOUT_FILENO, outPipe, false);
    place(options.stderrMode, STDERR_FILENO, errPipe, false);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors other code opened without close-on-exec must not leak into the child.
    actions.check(posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1),
                  what.c_str());
#endif
    if (options.workingDirectory) {
        actions.check(
            posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory->c_str()),
            what.c_str());
    }

    // This process ignores SIGPIPE, SIGINT and SIGTERM; ignored signals would stay ignored
    // across exec, and a child that ignores SIGTERM cannot be ended gracefully.
    SpawnAttributes attributes;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    posix_spawnattr_setsigdefault(attributes.get(), &all);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    if (options.newProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(attributes.get(), 0);
    }
    posix_spawnattr_setflags(attributes.get(), flags);

    std::vector<std::string> argvStrings;
    argvStrings.push_back(options.executable);
    argvStrings.insert(argvStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> envStrings = buildEnvironment(options);
    std::vector<char*> argv = cStrings(argvStrings);
    std::vector<char*> envp = cStrings(envStrings);

    pid_t pid = -1;
    const int result = options.searchPath
                           ? posix_spawnp(&pid, options.executable.c_str(), actions.get(),
                                          attributes.get(), argv.data(), envp.data())
                           : posix_spawn(&pid, options.executable.c_str(), actions.get(),
                                         attributes.get(), argv.data(), envp.data());
    if (result != 0) fail(what, result);

    state->pid = pid;
    state->ownGroup = options.newProcessGroup;
    state->pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // The parent keeps only its own ends; the child's ends close here.
    state->in = std::move(inPipe.write);
    state->out = std::move(outPipe.read);
    state->err = std::move(errPipe.read);
    return ChildProcess(std::move(state));
}

pid_t ChildProcess::pid() const {
    return state_ ? state_->pid : -1;
}
int ChildProcess::stdinFd() const {
    return state_ ? state_->in.get() : -1;
}
int ChildProcess::stdoutFd() const {
    return state_ ? state_->out.get() : -1;
}
int ChildProcess::stderrFd() const {
    return state_ ? state_->err.get() : -1;
}
UniqueFd ChildProcess::takeStdin() {
    return state_ ? std::move(state_->in) : UniqueFd();
}
UniqueFd ChildProcess::takeStdout() {
    return state_ ? std::move(state_->out) : UniqueFd();
}
UniqueFd ChildProcess::takeStderr() {
    return state_ ? std::move(state_->err) : UniqueFd();
}

bool ChildProcess::writeStdin(std::string_view bytes) {
    return state_ && writeFully(state_->in.get(), bytes);
}

void ChildProcess::closeStdin() {
    if (state_) state_->in.reset();
}

bool ChildProcess::signal(int signalNumber) {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (state_->status) return false;  // reaped: the pid may belong to someone else now
    if (state_->ownGroup) return ::kill(-state_->pid, signalNumber) == 0;
    if (state_->pidfd) {
        return ::syscall(SYS_pidfd_send_signal, state_->pidfd.get(), signalNumber, nullptr, 0) == 0;
    }
    return ::kill(state_->pid, signalNumber) == 0;
}

std::optional<ExitStatus> ChildProcess::tryWait() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (state_->status) return state_->status;
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(state_->pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == state_->pid) {
        state_->status = decodeStatus(status);
    } else if (reaped < 0 && errno == ECHILD) {
        // Someone else reaped it (a SIGCHLD set to be ignored); its status is unknown.
        state_->status = ExitStatus{};
    }
    return state_->status;
}

std::optional<ExitStatus> ChildProcess::waitFor(double seconds) {
    if (!state_) return ExitStatus{};  // moved from: nothing to wait for
    const double deadline = monotonicSeconds() + std::max(0.0, seconds);
    for (;;) {
        if (auto status = tryWait()) return status;
        const double left = deadline - monotonicSeconds();
        if (left <= 0) return std::nullopt;
        const int ms = static_cast<int>(std::min(left * 1000.0 + 1.0, 60000.0));
        if (state_->pidfd) {
            pollfd entry{state_->pidfd.get(), POLLIN, 0};
            ::poll(&entry, 1, ms);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5)));
        }
    }
}

ExitStatus ChildProcess::wait() {
    if (!state_) return ExitStatus{};
    for (;;) {
        if (auto status = waitFor(3600.0)) return *status;
    }
}

ExitStatus ChildProcess::terminate(double graceSeconds) {
    if (!state_) return ExitStatus{};
    if (auto status = tryWait()) return *status;
    signal(SIGTERM);
    if (auto status = waitFor(graceSeconds)) return *status;
    signal(SIGKILL);
    return wait();
}

CompletedProcess runProcess(SpawnOptions options, std::string_view input) {
    options.stdinMode = input.empty() ? Stdio::null : Stdio::pipe;
    options.stdoutMode = Stdio::pipe;
    if (options.stderrMode != Stdio::merge) options.stderrMode = Stdio::pipe;
    ChildProcess child = ChildProcess::spawn(options);
    constexpr size_t kLimit = 16u << 20;

    UniqueFd in = child.takeStdin();
    UniqueFd streams[2] = {child.takeStdout(), child.takeStderr()};
    std::string texts[2];
    if (in) ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
    size_t written = 0;
    // Output and input move together so that neither side can fill a pipe and stall.
    while (in || streams[0] || streams[1]) {
        pollfd entries[3];
        int count = 0;
        int which[3];
        if (in) {
            entries[count] = {in.get(), POLLOUT, 0};
            which[count++] = -1;
        }
        for (int s = 0; s < 2; ++s) {
            if (streams[s]) {
                entries[count] = {streams[s].get(), POLLIN, 0};
                which[count++] = s;
            }
        }
        if (::poll(entries, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < count; ++k) {
            if (entries[k].revents == 0) continue;
            if (which[k] < 0) {
                const long n = writeSome(in.get(), input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<size_t>(n);
                if ((n < 0 && errno != EAGAIN) || written == input.size()) in.reset();
                continue;
            }
            char buffer[16384];
            UniqueFd& stream = streams[which[k]];
            const ssize_t n = ::read(stream.get(), buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                stream.reset();
                continue;
            }
            std::string& text = texts[which[k]];
            text.append(buffer,
                        std::min(static_cast<size_t>(n), kLimit - std::min(kLimit, text.size())));
        }
    }
    return {child.wait(), std::move(texts[0]), std::move(texts[1])};
}

}  // namespace ondrel
