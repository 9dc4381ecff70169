#include "platform/process/fd_io.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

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
