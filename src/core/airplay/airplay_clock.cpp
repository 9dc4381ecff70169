#include "core/airplay/airplay_clock.h"

#include <exception>
#include <thread>

#include "core/airplay/airplay_debug.h"
#include "core/airplay/tool_output.h"
#include "platform/process/other_processes.h"
#include "platform/process/runtime_dir.h"
#include "platform/process/signals.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

// Start-up counts when the daemon is still there after this long.
constexpr double kLivenessSeconds = 0.6;
constexpr double kReapSeconds = 1.0;
constexpr double kStopSeconds = 0.5;

fs::path sharedPidFile() {
    try {
        return privateRuntimeDir() / "airplay-clock.pid";
    } catch (const std::exception&) {
        return {};  // no private folder: nothing is remembered, nothing reaped
    }
}

}  // namespace

AirPlayClock& AirPlayClock::shared() {
    static AirPlayClock* instance = new AirPlayClock(sharedPidFile());
    return *instance;
}

AirPlayClock::AirPlayClock(fs::path pidFile) : pidFile_(std::move(pidFile)) {}

AirPlayClock::~AirPlayClock() {
    stop();
}

bool AirPlayClock::isRunning() {
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return lastKnown_;
    lastKnown_ = process_ && process_->isRunning();
    return lastKnown_;
}

bool AirPlayClock::ensureRunning(const fs::path& binary,
                                 const std::optional<std::string>& interface,
                                 const std::string& deviceID) {
    std::lock_guard guard(lock_);
    lastKnown_ = startLocked(binary, interface, deviceID);
    return lastKnown_;
}

bool AirPlayClock::startLocked(const fs::path& binary, const std::optional<std::string>& interface,
                               const std::string& deviceID) {
    if (process_ && process_->isRunning()) return true;
    reapLeftover(binary);

    SpawnOptions options;
    options.executable = binary.string();
    options.arguments = {"--ptp-daemon", "--dacp", deviceID, "--debug", "1"};
    if (interface) options.arguments.insert(options.arguments.end(), {"--if", *interface});
    try {
        // An exited daemon held before is reaped here, without a signal.
        process_.reset();
        process_ = std::make_unique<ToolProcess>(options, false);
    } catch (const std::exception&) {
        process_.reset();
        return false;
    }
    process_->takeStdin();  // closed at once: the daemon reads nothing
    // Its output is read all the time (so it can never fill a pipe and stall the daemon) and
    // shown on standard error only when debugging.
    process_->startReading(
        [](ToolStream, const std::string& line) {
            if (airplayDebug()) writeAirPlayDebug(redactSecrets(line, {}) + "\n");
        },
        [](const ExitStatus&) {});
    if (!pidFile_.path().empty()) pidFile_.write(process_->pid());
    if (process_->waitFor(kLivenessSeconds)) {
        process_.reset();
        if (!pidFile_.path().empty()) pidFile_.remove();
        return false;
    }
    return process_->isRunning();
}

void AirPlayClock::reapLeftover(const fs::path& binary) {
    if (pidFile_.path().empty()) return;
    const auto pid = pidFile_.read();
    if (!pid) return;
    const bool held = process_ && process_->pid() == *pid;
    if (!held && runsProgram(*pid, binary, "--ptp-daemon")) terminateAndWait(*pid, kReapSeconds);
    pidFile_.remove();
}

void AirPlayClock::stop() {
    std::lock_guard guard(lock_);
    lastKnown_ = false;
    if (!process_) return;
    std::unique_ptr<ToolProcess> child = std::move(process_);
    if (child->isRunning()) {
        child->signal(process_signal::terminate);
        if (!child->waitFor(kStopSeconds)) {
            // No stronger signal: the daemon is left to end in its own time, its pid file kept
            // so that the next start ends it first. A thread of its own reaps it once it goes
            // (destroying it while it runs would kill it).
            std::thread([survivor = std::shared_ptr<ToolProcess>(std::move(child))] {
                while (!survivor->waitFor(1.0)) {
                }
            }).detach();
            return;
        }
    }
    if (!pidFile_.path().empty()) pidFile_.remove();
}

}  // namespace ondrel
