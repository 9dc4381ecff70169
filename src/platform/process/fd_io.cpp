#include "platform/process/fd_io.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/process/process_error.h"

namespace ondrel {

namespace {

// Blocks SIGPIPE on this thread for the scope; a SIGPIPE raised by our own write is
// consumed before the mask is restored, so it is never delivered.
class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &block, &saved_);
    }
    ~SigpipeGuard() {
        if (raised_ && !wasPending_) {
            sigset_t pipeOnly;
            sigemptyset(&pipeOnly);
            sigaddset(&pipeOnly, SIGPIPE);
            const timespec zero{0, 0};
            while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    void noteRaised() { raised_ = true; }

  private:
    sigset_t saved_{};
    bool wasPending_ = false;
    bool raised_ = false;
};

}  // namespace

static_assert(kPipeAtomicBytes <= PIPE_BUF);

PipeEnds makePipe(bool nonBlocking) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)) != 0) {
        const int error = errno;
        throw ProcessError(std::string("cannot make a pipe: ") + std::strerror(error), error);
    }
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

long readSome(int fd, void* data, size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

int waitForFds(std::span<FdWait> waits, int timeoutMs) {
    std::vector<pollfd> entries;
    entries.reserve(waits.size());
    for (FdWait& wait : waits) {
        entries.push_back({wait.fd, static_cast<short>(wait.forWriting ? POLLOUT : POLLIN), 0});
        wait.ready = wait.hungUp = false;
    }
    const int ready = ::poll(entries.data(), entries.size(), timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    for (size_t k = 0; k < waits.size(); ++k) {
        waits[k].ready = entries[k].revents != 0;
        waits[k].hungUp = (entries[k].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
    return ready;
}

bool writeFully(int fd, const void* data, size_t size) {
    if (fd < 0) return false;
    SigpipeGuard guard;
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) guard.noteRaised();
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

long writeSome(int fd, const void* data, size_t size) {
    SigpipeGuard guard;
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    const int error = errno;
    if (n < 0 && error == EPIPE) guard.noteRaised();
    errno = error;
    return static_cast<long>(n);
}

bool writeFully(int fd, std::string_view bytes) {
    return writeFully(fd, bytes.data(), bytes.size());
}

std::string readToEnd(int fd, size_t limit) {
    std::string out;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const size_t room = limit - std::min(limit, out.size());
        out.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
    return out;
}

}  // namespace ondrel
