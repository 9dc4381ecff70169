#pragma once
// Turns SIGINT and SIGTERM into a call on a thread of its own, so that a process stopped by a
// signal can end in order instead of where it stands; SIGPIPE is ignored from then on (a closed
// peer is an error of the write, not the end of the process).
//
// Threads: made and destroyed on one thread; `onSignal` runs on the relay's own thread. The
// signal handler only writes one byte to a pipe. One relay at a time per process.

#include <functional>
#include <thread>

#include "platform/process/unique_fd.h"

namespace ondrel {

class StopSignalRelay {
  public:
    // `onSignal` gets process_signal::interrupt or process_signal::terminate.
    explicit StopSignalRelay(std::function<void(int signal)> onSignal);
    // Puts the previous handlers back and stops the thread.
    ~StopSignalRelay();
    StopSignalRelay(const StopSignalRelay&) = delete;
    StopSignalRelay& operator=(const StopSignalRelay&) = delete;

    // False when no pipe could be made: then no handler was installed.
    bool active() const { return read_.valid(); }

  private:
    void run();

    std::function<void(int)> onSignal_;
    UniqueFd read_, write_;
    std::thread thread_;
};

}  // namespace ondrel
