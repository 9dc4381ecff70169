#pragma once
// The one PTP timing daemon that every AirPlay sender process shares, so that several
// receivers follow one clock. It is started on demand (first ending a daemon of the same tool
// that an earlier run left behind), reported alive or not, and stopped. It shows nothing, logs
// nothing and never throws. Any thread; one lock serialises starting and stopping, and the
// waits (at most about 1 s of reaping, 0.6 s of start-up, 0.5 s of stopping) happen under
// it, so the owner calls those off the main thread. isRunning() never waits for them.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/airplay/daemon_pid_file.h"
#include "core/airplay/tool_process.h"

namespace ondrel {

class AirPlayClock {
  public:
    // The process's daemon, its pid file in the private runtime folder.
    static AirPlayClock& shared();

    // A clock whose daemon is remembered in `pidFile` (tests use their own).
    explicit AirPlayClock(std::filesystem::path pidFile);
    // Ends the daemon it holds.
    ~AirPlayClock();
    AirPlayClock(const AirPlayClock&) = delete;
    AirPlayClock& operator=(const AirPlayClock&) = delete;

    // True while the daemon this clock started is running; while a start or stop is under way,
    // what was known before it.
    bool isRunning();
    // Makes sure a daemon runs: a running one is kept whatever it was started with; otherwise
    // a leftover daemon is ended and a new one started, which counts when it is still alive
    // 0.6 s later. `interface` goes to "--if" (left out when absent), `deviceID` to "--dacp".
    bool ensureRunning(const std::filesystem::path& binary,
                       const std::optional<std::string>& interface, const std::string& deviceID);
    // Ends the daemon (SIGTERM, then up to 0.5 s for it to go, and no stronger signal) and
    // forgets it. One that ignores SIGTERM keeps running and stays in the pid file, so that
    // the next ensureRunning() ends it as a leftover.
    void stop();

  private:
    bool startLocked(const std::filesystem::path& binary,
                     const std::optional<std::string>& interface, const std::string& deviceID);
    void reapLeftover(const std::filesystem::path& binary);

    std::mutex lock_;
    std::atomic<bool> lastKnown_{false};
    std::unique_ptr<ToolProcess> process_;
    DaemonPidFile pidFile_;
};

}  // namespace ondrel
