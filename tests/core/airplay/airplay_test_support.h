#pragma once
// Helpers for the AirPlay tests that run the stand-in tool: a private folder for its logs and
// pipes, reading its logs, a wall clock for the pump and a test tone.

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/airplay/airplay_sender.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/test_loop.h"
#include "support/wait.h"

namespace ondrel {
// Readable statuses in test output.
inline void PrintTo(const AirPlayStatus& status, std::ostream* out) {
    *out << describe(status);
}
}  // namespace ondrel

namespace ondrel::testkit {

namespace fs = std::filesystem;

inline fs::path standinPath() {
    return SKERRIN_STANDIN_PATH;
}

// Real time for what must happen in real time (the pump's pacing), while the TestLoop keeps
// the rest virtual.
class WallClock final : public Clock {
  public:
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleepFor(double seconds) override {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

// A private folder with "logs" and "pipes", and the stand-in's variables pointing there.
class StandinFolder {
  public:
    explicit StandinFolder(const std::string& scenario = "normal") {
        char pattern[] = "/tmp/oap-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::create_directories(logs());
        fs::create_directories(pipes());
        fs::permissions(pipes(), fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("SKERRIN_STANDIN_LOG", logs().c_str(), 1);
        setScenario(scenario);
    }
    ~StandinFolder() {
        ::unsetenv("SKERRIN_STANDIN_LOG");
        ::unsetenv("SKERRIN_STANDIN_SCENARIO");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void setScenario(const std::string& scenario) {
        ::setenv("SKERRIN_STANDIN_SCENARIO", scenario.c_str(), 1);
    }
    fs::path root() const { return root_; }
    fs::path logs() const { return root_ / "logs"; }
    fs::path pipes() const { return root_ / "pipes"; }

    // The lines of every log of `mode` ("sender", "daemon", "pair"), one list per run.
    std::vector<std::vector<std::string>> logsOf(const std::string& mode) const {
        std::vector<std::vector<std::string>> runs;
        for (const auto& entry : fs::directory_iterator(logs())) {
            if (!entry.path().filename().string().starts_with(mode + "-")) continue;
            std::vector<std::string> lines;
            std::ifstream file(entry.path());
            for (std::string line; std::getline(file, line);) lines.push_back(line);
            runs.push_back(std::move(lines));
        }
        return runs;
    }
    // The one run of `mode`, once it holds a line starting with `until`.
    std::vector<std::string> waitForLog(TestLoop& loop, const std::string& mode,
                                        const std::string& until, double seconds = 10) const {
        std::vector<std::string> found;
        waitUntil(
            loop,
            [&] {
                const auto runs = logsOf(mode);
                if (runs.size() != 1) return false;
                for (const auto& line : runs[0]) {
                    if (line.starts_with(until)) {
                        found = runs[0];
                        return true;
                    }
                }
                return false;
            },
            seconds);
        return found;
    }
    size_t pipeCount() const {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(pipes()), fs::directory_iterator()));
    }

  private:
    fs::path root_;
};

// The lines that begin with `prefix`, without it.
inline std::vector<std::string> linesWith(const std::vector<std::string>& log,
                                          const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : log) {
        if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    }
    return out;
}

// The value of "name=" on the log's line starting with `prefix`.
inline double logNumber(const std::vector<std::string>& log, const std::string& prefix,
                        const std::string& name) {
    for (const auto& line : log) {
        if (!line.starts_with(prefix)) continue;
        if (auto value = AirPlaySender::field(name, line)) return std::stod(*value);
    }
    return NAN;
}

// A 441 Hz tone at half scale on both channels: 100 samples a period at 44.1 kHz.
inline AirPlaySender::Render toneRender() {
    auto phase = std::make_shared<uint64_t>(0);
    return [phase](float* into, uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i, ++*phase) {
            const float value =
                0.5f * static_cast<float>(std::sin(2.0 * M_PI * 441.0 * (*phase) / 44100.0));
            into[2 * i] = value;
            into[2 * i + 1] = value;
        }
    };
}

inline AirPlayReceiver localReceiver(const std::string& name = "Kitchen") {
    AirPlayReceiver receiver;
    receiver.id = name;
    receiver.name = name;
    receiver.host = "127.0.0.1";
    receiver.port = 7000;
    receiver.supportsAirPlay2 = true;
    return receiver;
}

}  // namespace ondrel::testkit
