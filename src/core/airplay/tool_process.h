#pragma once
// One run of the outside AirPlay tool with its standard input, output and error on pipes, and
// the one writer of its command pipe.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/process/child_process.h"
#include "platform/process/other_processes.h"
#include "platform/process/unique_fd.h"

namespace ondrel {

enum class ToolStream { output, error };

// The child and its output. One I/O thread reads both output pipes as whole lines and, once
// the child has ended and both pipes are drained (or a second after the end, should another
// process still hold them open), reports the end: the last lines always come before it.
// Handlers run on the I/O thread, one at a time. The owner makes, stops and destroys it on
// one thread (the main thread); the queries may come from any thread.
class ToolProcess {
  public:
    using LineHandler = std::function<void(ToolStream stream, const std::string& line)>;
    using ExitHandler = std::function<void(const ExitStatus& status)>;

    // Starts the program with all three standard streams on pipes; throws ProcessError.
    // Lines end at line feeds, and at carriage returns too when `splitAtCarriageReturn` is set;
    // text that is not valid UTF-8 is repaired (U+FFFD) rather than dropped.
    ToolProcess(SpawnOptions options, bool splitAtCarriageReturn);
    // Stops the handlers; a child that still runs gets SIGTERM and, 0.2 s later, SIGKILL.
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Starts the I/O thread. Until then nothing is read and no end is reported, so an owner
    // can mark itself running first and still hear of a child that died at once.
    void startReading(LineHandler onLine, ExitHandler onExit);
    // No handler runs once this returns (a handler running now is waited for, unless this is
    // called from inside one).
    void stopReading();

    ProcessId pid() const;
    bool isRunning();
    std::optional<ExitStatus> waitFor(double seconds);
    // A process_signal number; false when not sent (the child has been reaped).
    bool signal(int signalNumber);
    UniqueFd takeStdin();

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::thread thread_;
    bool splitAtCarriageReturn_ = false;
};

// The writing end of a tool's standard input, made non-blocking so that no write can hang
// its caller on a tool that stopped reading. One writing thread at a time.
class ToolInput {
  public:
    enum class Result {
        written,      // every byte went
        closed,       // the tool has gone or closed its input
        interrupted,  // `keepGoing` said to give up before every byte went
    };

    ToolInput() = default;
    explicit ToolInput(UniqueFd fd);

    bool valid() const { return fd_.valid(); }
    // Writes all bytes, waiting in short slices while the pipe is full and `keepGoing()`.
    Result writeAll(const void* data, size_t size, const std::function<bool()>& keepGoing);
    // Writes a short text (at most a pipe's atomic size) at once or not at all.
    bool writeNow(std::string_view bytes);
    void close() { fd_.reset(); }

  private:
    UniqueFd fd_;
};

// The one writer of a command pipe. Lines are queued from any thread and written in order on
// the writer's own thread, so no caller waits for a tool that does not read; the queue is
// bounded (what does not fit is dropped).
class CommandPipeWriter {
  public:
    explicit CommandPipeWriter(UniqueFd fd, size_t maxQueuedBytes = 1u << 20);
    // finish(0).
    ~CommandPipeWriter();
    CommandPipeWriter(const CommandPipeWriter&) = delete;
    CommandPipeWriter& operator=(const CommandPipeWriter&) = delete;

    // False when the text was dropped (finished, or the queue is full).
    bool enqueue(std::string text);
    // Writes what is queued for at most `seconds`, then closes the pipe and ends the thread.
    void finish(double seconds);

  private:
    void run();

    UniqueFd fd_;
    size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    size_t queuedBytes_ = 0;
    bool finishing_ = false;
    double finishDeadline_ = 0;
    std::thread thread_;
};

}  // namespace ondrel
