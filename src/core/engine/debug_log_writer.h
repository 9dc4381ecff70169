#pragma once
// Appends the drift log's lines to a file from a serial background queue, so that the main
// thread never waits for the disk. It writes exactly what it is given (no header, no line
// endings of its own), appends and never truncates, and gives up for good when the file cannot
// be opened once.
//
// Threads: append() and close() come from the main thread; the file work runs in call order on
// the writer's own serial queue "com.quennet.ondrel.debuglog", which is always a real thread
// (the disk does not run on a test's virtual time, and close() waits for it).

#include <memory>
#include <string>
#include <string_view>

namespace ondrel {

class Queue;

class DebugLogWriter {
  public:
    // The default file: "ondrel-drift.csv" in the Desktop folder.
    DebugLogWriter();
    explicit DebugLogWriter(std::string path);
    // Writes what is still queued, then closes the file.
    ~DebugLogWriter();
    DebugLogWriter(const DebugLogWriter&) = delete;
    DebugLogWriter& operator=(const DebugLogWriter&) = delete;

    // Queues the text's bytes for writing and returns at once; the caller includes the line
    // ending.
    void append(std::string_view text);
    // Waits until every line queued before has been written, then closes the file. The next
    // append opens it again and continues at its end. A writer that gave up stays silent.
    void close();

    const std::string& path() const { return path_; }

    // "<home>/Desktop/ondrel-drift.csv" when that folder exists; otherwise the file in the
    // XDG desktop folder when that exists; otherwise the first form (which then never opens).
    static std::string defaultPath();

    struct State;

  private:
    std::string path_;
    std::shared_ptr<State> state_;
    std::shared_ptr<Queue> queue_;
};

}  // namespace ondrel
