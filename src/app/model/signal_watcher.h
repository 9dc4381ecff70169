#pragma once
// Turns SIGINT and SIGTERM into work on the main queue, so that stopping the process by a signal
// goes through the model (sending stops and the computer's output is put back) instead of ending
// it where it stands. SIGPIPE is ignored: a closed peer is an error of the write, not the end of
// the process.
//
// Threads: made and destroyed on the main thread. The signal handler only writes one byte to a
// pipe; a watcher thread reads it and posts `onSignal` to the main queue. One watcher at a time
// per process.

#include <functional>
#include <thread>

namespace ondrel {

class SignalWatcher {
  public:
    explicit SignalWatcher(std::function<void(int signal)> onSignal);
    // Puts the previous handlers back and stops the thread.
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

  private:
    void run();

    std::function<void(int)> onSignal_;
    int readFd_ = -1;
    int writeFd_ = -1;
    std::thread thread_;
};

}  // namespace ondrel
