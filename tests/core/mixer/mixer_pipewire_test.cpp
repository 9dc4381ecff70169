// The catalogue and the stream-volume engine again on PipeWire's PulseAudio server: a private
// session bus, PipeWire, WirePlumber and pipewire-pulse in a folder of their own, one null sink,
// and players that name their application and role.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/mixer/app_catalog.h"
#include "core/mixer/app_mixer_engine.h"
#include "core/mixer/stream_volume_mix_builder.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/dispatch/main_loop.h"
#include "platform/log/log.h"
#include "platform/process/child_process.h"
#include "platform/process/fd_io.h"
#include "support/required_tool.h"
#include "support/unix_socket.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

namespace fs = std::filesystem;

bool installed(const char* program) {
    for (const char* dir : {"/usr/bin/", "/bin/"}) {
        if (fs::exists(std::string(dir) + program)) return true;
    }
    return false;
}

class PipeWireStack {
  public:
    PipeWireStack() {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("pw." + std::to_string(random() % 1000000));
        fs::create_directories(dir_ / "xdg");
        fs::create_directories(dir_ / "home");
        fs::permissions(dir_ / "xdg", fs::perms::owner_all, fs::perm_options::replace);
        env_ = {"PATH=/usr/bin:/bin", "HOME=" + (dir_ / "home").string(),
                "XDG_RUNTIME_DIR=" + (dir_ / "xdg").string()};
        const std::string bus = "unix:path=" + (dir_ / "bus").string();
        children_.push_back(
            start("dbus-daemon", {"--session", "--address=" + bus, "--nofork", "--nopidfile"}));
        waitUntil([&] { return acceptsConnections(dir_ / "bus"); }, 5);
        env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
        children_.push_back(start("pipewire", {}));
        waitUntil([&] { return fs::exists(dir_ / "xdg/pipewire-0"); }, 5);
        children_.push_back(start("wireplumber", {}));
        children_.push_back(
            start("pipewire-pulse", {},
                  {"PIPEWIRE_DEBUG=3", "PIPEWIRE_LOG=" + serverLogPath().string()}));
        address_ = "unix:" + (dir_ / "xdg/pulse/native").string();
        // The session manager comes up a moment after the server answers: retry each step.
        ready_ = waitUntil([&] { return pactl({"info"}); }, 10) &&
                 waitUntil(
                     [&] {
                         return pactl({"load-module", "module-null-sink", "sink_name=out",
                                       "rate=48000", "channels=2"});
                     },
                     10) &&
                 waitUntil(
                     [&] {
                         return pactl({"set-default-sink", "out"});
                     },
                     10);
    }
    ~PipeWireStack() {
        players_.clear();
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) (*it)->terminate(2.0);
        std::error_code error;
        fs::remove_all(dir_, error);
    }
    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }

    // A player that keeps its stream open (it waits for samples) until the stack stops.
    void play(const std::vector<std::pair<std::string, std::string>>& properties) {
        std::vector<std::string> args = {"--playback", "--device=out", "--format=float32le",
                                         "--rate=48000", "--channels=2"};
        for (const auto& [k, v] : properties) args.push_back("--property=" + k + "=" + v);
        SpawnOptions options = launch("pacat", args);
        options.stdinMode = Stdio::pipe;
        players_.push_back(std::make_unique<ChildProcess>(ChildProcess::spawn(options)));
    }
    void stopPlayers() { players_.clear(); }
    bool pactl(const std::vector<std::string>& args) const {
        auto child = ChildProcess::spawn(launch("pactl", args));
        const auto status = child.waitFor(5);
        return status && status->success();
    }
    // What the session manager remembers of stream volumes, as it last saved it to disk (a
    // second after its last change).
    std::string sessionManagerMemory() const {
        std::ifstream file(dir_ / "home/.local/state/wireplumber/restore-stream");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::string sinkInputs() const { return output({"list", "sink-inputs"}); }
    std::string serverInfo() const { return output({"info"}); }
    // The PulseAudio server's lines about stream volumes, on PipeWire's log clock.
    std::string serverVolumeLines() const {
        std::ifstream log(serverLogPath());
        std::string text, line;
        while (std::getline(log, line)) {
            for (const char* mark : {"VOLUME", "volume changed", "EXTENSION", "got format"}) {
                if (line.find(mark) != std::string::npos) {
                    text += line + "\n";
                    break;
                }
            }
        }
        return text;
    }

  private:
    fs::path serverLogPath() const { return dir_ / "pipewire-pulse.log"; }
    SpawnOptions launch(const std::string& program, std::vector<std::string> args,
                        const std::vector<std::string>& extraEnvironment = {}) const {
        SpawnOptions options;
        options.executable = "/usr/bin/" + program;
        options.arguments = std::move(args);
        options.environment = env_;
        options.environment->push_back("PULSE_SERVER=" + address_);
        for (const std::string& entry : extraEnvironment) options.environment->push_back(entry);
        return options;
    }
    std::unique_ptr<ChildProcess> start(const std::string& program, std::vector<std::string> args,
                                        const std::vector<std::string>& extraEnvironment = {}) {
        return std::make_unique<ChildProcess>(
            ChildProcess::spawn(launch(program, std::move(args), extraEnvironment)));
    }
    std::string output(const std::vector<std::string>& args) const {
        SpawnOptions options = launch("pactl", args);
        options.stdoutMode = Stdio::pipe;
        auto child = ChildProcess::spawn(options);
        std::string text;
        char buffer[4096];
        for (;;) {
            const long n = readSome(child.stdoutFd(), buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        child.waitFor(5);
        return text;
    }

    fs::path dir_;
    std::string address_;
    std::vector<std::string> env_;
    std::vector<std::unique_ptr<ChildProcess>> children_;
    std::vector<std::unique_ptr<ChildProcess>> players_;
    bool ready_ = false;
};

class Timeline {
  public:
    void add(const std::string& event) {
        // The clock PipeWire stamps its log lines with.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_RAW, &now);
        char stamp[48];
        std::snprintf(stamp, sizeof stamp, "[%lld.%06ld] ", static_cast<long long>(now.tv_sec),
                      now.tv_nsec / 1000);
        std::lock_guard lock(mutex_);
        text_ += stamp + event + "\n";
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

TEST(MixerOnPipeWire, CatalogueFoldsStreamsAndStreamVolumesFollowTheGains) {
    for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon"}) {
        if (!installed(program)) SKIP_OR_FAIL_WITHOUT(std::string(program) + " is not installed");
    }
    PipeWireStack stack;
    ASSERT_TRUE(stack.ready());
    PulseAudioSystem::Options options;
    options.serverAddress = stack.address();
    PulseAudioSystem sys(options);
    ASSERT_TRUE(sys.isConnected());
    ScopedAudioSystem installedSystem(sys);

    stack.play({{"application.id", "org.example.Player"}, {"media.role", "music"}});
    stack.play({{"application.id", "org.example.Player"}});
    stack.play({{"media.role", "event"}});
    AppCatalog catalog(0, std::string("ondrel"));
    ASSERT_TRUE(waitUntil(
        [&] {
            catalog.refresh();
            const auto& s = catalog.sources();
            return s.size() == 2 && s[0].bundleID == "alerts" &&
                   s[1].bundleID == "org.example.Player" && s[1].processCount() == 2;
        },
        10));
    const AppSource app = catalog.sources()[1];

    AppMixerEngine engine([](std::shared_ptr<Queue> queue) {
        return std::make_unique<StreamVolumeMixBuilder>(std::move(queue));
    });
    auto volumeOf = [&](uint32_t object) {
        return readProperty<float>(sys, object, {kPropProcessVolume}).value_or(-1);
    };
    // What our layer holds of each stream: its sink input and volume (-1: the stream is gone).
    auto ours = [&] {
        std::string text;
        for (uint32_t object : app.processObjects()) {
            text +=
                "object " + std::to_string(object) + ": sink input " +
                std::to_string(static_cast<int64_t>(
                    readProperty<uint32_t>(sys, object, {kPropProcessServerIndex}).value_or(~0u))) +
                ", volume " + std::to_string(volumeOf(object)) + "\n";
        }
        return text;
    };
    // On failure: what the mixer logged (its passes name the output they found) and every
    // volume our layer reported, stamped as the server's own lines are, beside them.
    Timeline timeline;
    setLogSink([&](LogLevel, std::string_view category, std::string_view message) {
        timeline.add(std::string(category) + ": " + std::string(message));
    });
    std::vector<ListenerId> listeners;
    for (uint32_t object : app.processObjects()) {
        ListenerId id = kNoListener;
        sys.addPropertyListener(
            object, {kPropProcessVolume},
            [&, object](AudioObjectId, const PropertyAddress&) {
                timeline.add("object " + std::to_string(object) + " reported at volume " +
                             std::to_string(volumeOf(object)));
            },
            id);
        listeners.push_back(id);
    }
    auto pump = [] { threadDispatcher().drainMainQueue(); };
    engine.apply({{"org.example.Player", {app.processObjects(), 0.5f}}});
    auto lowered = [&](uint32_t object) { return std::fabs(volumeOf(object) - 0.5f) < 0.01f; };
    auto diagnostics = [&] {
        return ours() + timeline.text() + stack.serverVolumeLines() + stack.serverInfo();
    };
    EXPECT_TRUE(waitUntil(
        [&] { return lowered(app.processObjects()[0]) && lowered(app.processObjects()[1]); }, 5,
        pump))
        << diagnostics();
    // The server's own report (PipeWire applies the volume a moment after acknowledging it). The
    // main queue keeps running meanwhile, as the application's does: the session manager may set
    // a young stream back, and the mixer answers that from there.
    EXPECT_TRUE(waitUntil([&] { return stack.sinkInputs().find("-6.02 dB") != std::string::npos; },
                          5, pump))
        << diagnostics() << stack.sinkInputs();
    engine.shutdown();
    for (uint32_t object : app.processObjects()) EXPECT_EQ(volumeOf(object), 1.0f);
    setLogSink({});
    for (ListenerId id : listeners) sys.removePropertyListener(id);
}

// The session manager saves a stream's volume some time after a client set it, and may do so
// after the mixer wrote the key's remembered volume back: writing that volume again (when the
// stream ends, at quit) must still be heard, so that the app's next stream starts there.
TEST(MixerOnPipeWire, ARememberedVolumeWrittenAgainOutlastsAVolumeSavedSince) {
    for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon"}) {
        if (!installed(program)) SKIP_OR_FAIL_WITHOUT(std::string(program) + " is not installed");
    }
    PipeWireStack stack;
    ASSERT_TRUE(stack.ready());
    PulseAudioSystem::Options options;
    options.serverAddress = stack.address();
    PulseAudioSystem sys(options);
    ASSERT_TRUE(sys.isConnected());

    const std::string app = "org.example.Memo";
    auto streamOf = [&] {
        for (uint32_t object : readProperty<ObjectList>(sys, kAudioObjectSystem, {kPropProcessList})
                                   .value_or(ObjectList{})) {
            if (readProperty<std::string>(sys, object, {kPropProcessAppID}) == app) return object;
        }
        return 0u;
    };
    const float fortyPercent = 0.064f;  // the server's cubic law
    auto volumeIs = [&](uint32_t object, float volume) {
        const auto now = readProperty<float>(sys, object, {kPropProcessVolume});
        return now && std::fabs(*now - volume) < 1e-3f * std::max(volume, 0.01f);
    };
    stack.play({{"application.id", app}});
    uint32_t stream = 0;
    ASSERT_TRUE(waitUntil([&] { return (stream = streamOf()) != 0; }, 10));
    const std::string index =
        std::to_string(readProperty<uint32_t>(sys, stream, {kPropProcessServerIndex}).value());
    const std::string key =
        readProperty<std::string>(sys, stream, {kPropProcessRestoreKey}).value();
    ASSERT_FALSE(key.empty());
    auto remembers = [&](const char* volume) {
        return waitUntil(
            [&] {
                return stack.sessionManagerMemory().find(":" + app + ":channelVolumes=" + volume) !=
                       std::string::npos;
            },
            5);
    };

    ASSERT_TRUE(stack.pactl({"set-sink-input-volume", index, "40%"}));
    ASSERT_TRUE(remembers("0.06399")) << stack.sessionManagerMemory();
    EXPECT_EQ(sys.setProperty(kAudioObjectSystem, {kPropRememberedVolume},
                              RememberedVolume{key, fortyPercent}),
              kAudioNoError);
    // Saved after the write, as a lowering may be.
    ASSERT_TRUE(stack.pactl({"set-sink-input-volume", index, "10%"}));
    ASSERT_TRUE(remembers("0.00099")) << stack.sessionManagerMemory();
    EXPECT_EQ(sys.setProperty(kAudioObjectSystem, {kPropRememberedVolume},
                              RememberedVolume{key, fortyPercent}),
              kAudioNoError);

    stack.stopPlayers();
    ASSERT_TRUE(waitUntil([&] { return streamOf() == 0; }, 10));
    stack.play({{"application.id", app}});
    uint32_t next = 0;
    ASSERT_TRUE(waitUntil([&] { return (next = streamOf()) != 0; }, 10));
    EXPECT_TRUE(waitUntil([&] { return volumeIs(next, fortyPercent); }, 5))
        << readProperty<float>(sys, next, {kPropProcessVolume}).value_or(-1) << "\n"
        << stack.sessionManagerMemory();
}

}  // namespace
}  // namespace ondrel::testkit
