#include "core/airplay/tool_process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "core/airplay/tool_output.h"
#include "platform/process/fd_io.h"
#include "platform/process/signals.h"

namespace ondrel {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int millisecondsUntil(double deadline) {
    const double left = deadline - steadySeconds();
    return left <= 0 ? 0 : static_cast<int>(left * 1000.0) + 1;
}

// How long after the child's end its output may still be drained.
constexpr double kDrainGraceSeconds = 1.0;

}  // namespace

struct ToolProcess::State {
    explicit State(ChildProcess&& process) : child(std::move(process)) {}

    ChildProcess child;
    UniqueFd output, error;
    UniqueFd wakeRead, wakeWrite;
    std::recursive_mutex deliverMutex;  // one handler at a time; stopReading() waits on it
    bool stopped = false;               // under deliverMutex
    std::atomic<bool> shutdown{false};
    LineHandler onLine;
    ExitHandler onExit;

    void deliverLine(ToolStream stream, const std::string& line) {
        std::lock_guard lock(deliverMutex);
        if (!stopped && onLine) onLine(stream, line);
    }
    void deliverExit(const ExitStatus& status) {
        std::lock_guard lock(deliverMutex);
        if (!stopped && onExit) onExit(status);
    }

    void run(bool splitAtCarriageReturn);
};

void ToolProcess::State::run(bool splitAtCarriageReturn) {
    LineSplitter splitters[2] = {LineSplitter(splitAtCarriageReturn),
                                 LineSplitter(splitAtCarriageReturn)};
    UniqueFd* streams[2] = {&output, &error};
    const ToolStream kinds[2] = {ToolStream::output, ToolStream::error};
    std::optional<ExitStatus> status;
    double drainDeadline = 0;

    const auto closeStream = [&](int which) {
        if (auto last = splitters[which].finish())
            deliverLine(kinds[which], decodeUtf8Lossy(*last));
        streams[which]->reset();
    };

    for (;;) {
        FdWait waits[3];
        int which[3];
        int count = 0;
        for (int s = 0; s < 2; ++s) {
            if (*streams[s]) {
                waits[count].fd = streams[s]->get();
                which[count++] = s;
            }
        }
        waits[count].fd = wakeRead.get();
        which[count++] = -1;
        const int timeoutMs = status ? millisecondsUntil(drainDeadline) : 100;
        const int ready = waitForFds(std::span(waits, count), timeoutMs);
        if (ready < 0) break;
        if (shutdown) return;
        for (int k = 0; ready > 0 && k < count; ++k) {
            if (!waits[k].ready || which[k] < 0) continue;
            const int s = which[k];
            char buffer[16384];
            const long n = readSome(streams[s]->get(), buffer, sizeof buffer);
            if (n < 0 && errno == EAGAIN) continue;
            if (n <= 0) {
                closeStream(s);
                continue;
            }
            for (const std::string& line :
                 splitters[s].feed(std::string_view(buffer, static_cast<size_t>(n)))) {
                deliverLine(kinds[s], decodeUtf8Lossy(line));
            }
        }
        if (!status) {
            status = child.tryWait();
            if (status) drainDeadline = steadySeconds() + kDrainGraceSeconds;
        }
        if (status && ((!output && !error) || steadySeconds() >= drainDeadline)) {
            // Whatever is still buffered was said before the end.
            for (int s = 0; s < 2; ++s) {
                if (*streams[s]) closeStream(s);
            }
            deliverExit(*status);
            return;
        }
    }
}

ToolProcess::ToolProcess(SpawnOptions options, bool splitAtCarriageReturn) {
    options.stdinMode = Stdio::pipe;
    options.stdoutMode = Stdio::pipe;
    options.stderrMode = Stdio::pipe;
    PipeEnds wake = makePipe(true);
    state_ = std::make_shared<State>(ChildProcess::spawn(options));
    state_->output = state_->child.takeStdout();
    state_->error = state_->child.takeStderr();
    state_->wakeRead = std::move(wake.read);
    state_->wakeWrite = std::move(wake.write);
    // Remembered for startReading().
    splitAtCarriageReturn_ = splitAtCarriageReturn;
}

ToolProcess::~ToolProcess() {
    stopReading();
    state_->shutdown = true;
    const char byte = 1;
    writeSome(state_->wakeWrite.get(), &byte, 1);
    if (thread_.joinable()) thread_.join();
    if (!state_->child.tryWait()) {
        state_->child.signal(process_signal::terminate);
        state_->child.waitFor(0.2);
    }
    // The child's own destructor kills and reaps whatever still runs.
}

void ToolProcess::startReading(LineHandler onLine, ExitHandler onExit) {
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(state_->deliverMutex);
        state_->onLine = std::move(onLine);
        state_->onExit = std::move(onExit);
    }
    thread_ = std::thread([state = state_, split = splitAtCarriageReturn_] { state->run(split); });
}

void ToolProcess::stopReading() {
    std::lock_guard lock(state_->deliverMutex);
    state_->stopped = true;
}

ProcessId ToolProcess::pid() const {
    return state_->child.pid();
}
bool ToolProcess::isRunning() {
    return state_->child.isRunning();
}
std::optional<ExitStatus> ToolProcess::waitFor(double seconds) {
    return state_->child.waitFor(seconds);
}
bool ToolProcess::signal(int signalNumber) {
    return state_->child.signal(signalNumber);
}
UniqueFd ToolProcess::takeStdin() {
    return state_->child.takeStdin();
}

// --- ToolInput ---------------------------------------------------------------------------

ToolInput::ToolInput(UniqueFd fd) : fd_(std::move(fd)) {
    if (fd_) setNonBlocking(fd_.get());
}

ToolInput::Result ToolInput::writeAll(const void* data, size_t size,
                                      const std::function<bool()>& keepGoing) {
    if (!fd_) return Result::closed;
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const long n = writeSome(fd_.get(), bytes + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return Result::closed;
        if (!keepGoing()) return Result::interrupted;
        // Full: wait a little for the tool to read, then look again.
        FdWait wait{fd_.get(), true};
        waitForFds(std::span(&wait, 1), 20);
        if (wait.hungUp) return Result::closed;
    }
    return Result::written;
}

bool ToolInput::writeNow(std::string_view bytes) {
    if (!fd_ || bytes.size() > kPipeAtomicBytes) return false;
    long n;
    do {
        n = writeSome(fd_.get(), bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    return n == static_cast<long>(bytes.size());
}

// --- CommandPipeWriter -------------------------------------------------------------------

CommandPipeWriter::CommandPipeWriter(UniqueFd fd, size_t maxQueuedBytes)
    : fd_(std::move(fd)), maxQueued_(maxQueuedBytes) {
    if (fd_) setNonBlocking(fd_.get());
    thread_ = std::thread([this] { run(); });
}

CommandPipeWriter::~CommandPipeWriter() {
    finish(0);
}

bool CommandPipeWriter::enqueue(std::string text) {
    std::lock_guard lock(mutex_);
    if (finishing_ || !fd_ || queuedBytes_ + text.size() > maxQueued_) return false;
    queuedBytes_ += text.size();
    queue_.push_back(std::move(text));
    wake_.notify_one();
    return true;
}

void CommandPipeWriter::finish(double seconds) {
    {
        std::lock_guard lock(mutex_);
        if (!finishing_) {
            finishing_ = true;
            finishDeadline_ = steadySeconds() + std::max(0.0, seconds);
        }
        wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    fd_.reset();
}

void CommandPipeWriter::run() {
    for (;;) {
        std::string text;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return finishing_ || !queue_.empty(); });
            if (queue_.empty()) return;  // finishing with nothing left
            text = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= text.size();
        }
        size_t done = 0;
        while (done < text.size()) {
            const long n = writeSome(fd_.get(), text.data() + done, text.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return;  // the pipe is broken: nothing more can go
            {
                std::lock_guard lock(mutex_);
                if (finishing_ && steadySeconds() >= finishDeadline_) return;
            }
            FdWait wait{fd_.get(), true};
            waitForFds(std::span(&wait, 1), 20);
        }
    }
}

}  // namespace ondrel
