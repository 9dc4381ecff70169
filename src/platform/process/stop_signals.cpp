#include "platform/process/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/process/fd_io.h"
#include "platform/process/process_error.h"
#include "platform/process/signals.h"

namespace ondrel {

static_assert(process_signal::hangUp == SIGHUP && process_signal::interrupt == SIGINT &&
              process_signal::kill == SIGKILL && process_signal::terminate == SIGTERM);

namespace {

std::atomic<int> pipeWriteEnd{-1};
struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};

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

StopSignalRelay::StopSignalRelay(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
    try {
        PipeEnds pipe = makePipe();
        read_ = std::move(pipe.read);
        write_ = std::move(pipe.write);
    } catch (const ProcessError&) {
        return;
    }
    // A burst of signals must never block the handler.
    setNonBlocking(write_.get());
    pipeWriteEnd.store(write_.get());

    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = &onProcessSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInterrupt);
    ::sigaction(SIGTERM, &action, &previousTerminate);

    thread_ = std::thread([this] { run(); });
}

StopSignalRelay::~StopSignalRelay() {
    if (!read_) return;
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
    ::sigaction(SIGTERM, &previousTerminate, nullptr);
    pipeWriteEnd.store(-1);
    writeFully(write_.get(), &kStop, 1);
    if (thread_.joinable()) thread_.join();
}

void StopSignalRelay::run() {
    for (;;) {
        unsigned char byte = 0;
        const long n = readSome(read_.get(), &byte, 1);
        if (n <= 0 || byte == kStop) return;
        if (onSignal_) onSignal_(byte);
    }
}

}  // namespace ondrel
