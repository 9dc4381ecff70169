#pragma once
// Turns SIGINT and SIGTERM into work on the main queue, so that stopping the process by a signal
// goes through the model (sending stops and the computer's output is put back) instead of ending
// it where it stands. SIGPIPE is ignored: a closed peer is an error of the write, not the end of
// the process.
//
// Threads: made and destroyed on the main thread. The platform's StopSignalRelay hears the
// signal on its own thread; the watcher posts `onSignal` from there to the main queue. One
// watcher at a time per process.

#include <functional>

#include "platform/process/stop_signals.h"

namespace ondrel {

class SignalWatcher {
  public:
    // `onSignal` gets process_signal::interrupt or process_signal::terminate.
    explicit SignalWatcher(std::function<void(int signal)> onSignal);
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

  private:
    StopSignalRelay relay_;
};

}  // namespace ondrel
