#include "app/model/signal_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/dispatch/dispatch.h"

namespace ondrel {

namespace {

std::atomic<int> pipeWriteEnd{-1};
struct sigaction previousInt {};
struct sigaction previousTerm {};

void onProcessSignal(int signal) {
    const int saved = errno;
    const int fd = pipeWriteEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

constexpr unsigned char kStop = 0;

}  // namespace

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    ::fcntl(writeFd_, F_SETFL, O_NONBLOCK);
    pipeWriteEnd.store(writeFd_);

    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = &onProcessSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);

    thread_ = std::thread([this] { run(); });
}

SignalWatcher::~SignalWatcher() {
    if (readFd_ < 0) return;
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    pipeWriteEnd.store(-1);
    [[maybe_unused]] ssize_t n = ::write(writeFd_, &kStop, 1);
    if (thread_.joinable()) thread_.join();
    ::close(readFd_);
    ::close(writeFd_);
}

void SignalWatcher::run() {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(readFd_, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == kStop) return;
        const int signal = byte;
        auto handler = onSignal_;
        mainQueue().async([handler, signal] { handler(signal); });
    }
}

}  // namespace ondrel
