// End to end on a private PulseAudio daemon: the model switches the default sink to the capture
// driver, a tone another client plays into the default sink comes out of three outputs at their
// planned delays, and the previous default sink comes back when sending stops, when the process
// is told to end, and at the next launch after a crash.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/model/app_model.h"
#include "core/engine/audio_devices.h"
#include "core/mixer/lowered_streams.h"
#include "core/settings/settings.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/defaults/defaults.h"
#include "platform/defaults/defaults_file_format.h"
#include "platform/dispatch/main_loop.h"
#include "platform/keychain/keychain.h"
#include "platform/process/child_process.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000;
constexpr const char* kDisplaySink = "hdmi_display";

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

class ModelOnPulse : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!PrivatePulseServer::available()) return;
        PrivatePulseServer::Options options;
        options.sinks.push_back({kDisplaySink, "Display", 48000, 2, {{"device.bus", "hdmi"}}});
        server = new PrivatePulseServer(options);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
        server->pactl({"set-default-sink", PrivatePulseServer::kBluetoothSink});
        char pattern[] = "/tmp/ondrel-mp-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    static PrivatePulseServer* server;
    std::filesystem::path dir;
};

PrivatePulseServer* ModelOnPulse::server = nullptr;

// Where each recorder's sample 0 lies on the test's clock: sampled many times, the snapshot taken
// right after a chunk arrived tells the most.
struct Aligned {
    std::unique_ptr<PrivatePulseServer::Recorder> recorder;
    double zeroAt = 1e300;  // seconds after t0 at which sample 0 was recorded
};

void align(std::vector<Aligned>& recorders, Clock::time_point t0) {
    for (int round = 0; round < 60; ++round) {
        for (Aligned& r : recorders) {
            const double now = secondsSince(t0);
            const double frames = static_cast<double>(r.recorder->framesSoFar());
            r.zeroAt = std::min(r.zeroAt, now - frames / kRate);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<double> onsetSeconds(const std::vector<float>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 0.1f) return static_cast<double>(i) / kRate;
    }
    return std::nullopt;
}

// Waits for `done`, the main queue served meanwhile.
bool pumpUntil(ThreadDispatcher& loop, const std::function<bool()>& done, double seconds = 10) {
    return waitUntil(done, seconds, [&loop] { loop.drainMainQueue(); });
}

// Waits until every recorder has recorded `seconds` more than it had.
bool recordMore(ThreadDispatcher& loop, const std::vector<Aligned>& recorders, double seconds) {
    std::vector<size_t> goals;
    for (const Aligned& r : recorders) {
        goals.push_back(r.recorder->framesSoFar() + static_cast<size_t>(seconds * kRate));
    }
    return pumpUntil(
        loop,
        [&] {
            for (size_t i = 0; i < recorders.size(); ++i) {
                if (recorders[i].recorder->framesSoFar() < goals[i]) return false;
            }
            return true;
        },
        seconds + 10);
}

TEST_F(ModelOnPulse, ThreeOutputsPlayTheToneAtTheirPlannedDelays) {
    ThreadDispatcher& loop = threadDispatcher();
    PulseAudioSystem pulse;
    ASSERT_TRUE(pulse.isConnected());
    ScopedAudioSystem installed(pulse);
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    {
        Settings settings(defaults, keychain);
        const std::vector<std::pair<std::string, double>> rows = {
            {PrivatePulseServer::kBluetoothSink, 0},
            {PrivatePulseServer::kUsbSink, 150},
            {kDisplaySink, 300}};
        for (size_t i = 0; i < rows.size(); ++i) {
            OutputSettings s;
            s.deviceUID = rows[i].first;
            s.delayMs = rows[i].second;
            settings.saveOutput(static_cast<int>(i), s);
        }
        settings.setOutputCount(3);
    }
    AppModel::Environment env{defaults, keychain};
    env.handleSignals = false;
    env.driftLogPath = (dir / "drift.csv").string();
    AppModel model(std::move(env));
    ASSERT_TRUE(pumpUntil(loop, [&] { return model.rows().size() == 3; }));
    ASSERT_EQ(model.engineDelays(), (std::vector<double>{0, 150, 300}));

    model.startStop();
    ASSERT_TRUE(model.isRunning()) << model.startError().value_or("");
    EXPECT_EQ(server->defaultSinkName(), PrivatePulseServer::kDriverSink);
    EXPECT_TRUE(pumpUntil(loop, [&] {
        for (int slot = 0; slot < 3; ++slot) {
            if (!model.rows()[slot].connected) return false;
        }
        return true;
    }));

    const Clock::time_point t0 = Clock::now();
    std::vector<Aligned> recorders;
    for (const char* sink :
         {PrivatePulseServer::kBluetoothSink, PrivatePulseServer::kUsbSink, kDisplaySink}) {
        recorders.push_back({server->record(std::string(sink) + ".monitor", 48000, 1)});
    }
    // The readers settle on each sink's timing within the first seconds of sending.
    ASSERT_TRUE(recordMore(loop, recorders, 5.0));
    align(recorders, t0);

    // A 100 ms burst of 1 kHz, played by another client into whatever the default sink is.
    std::vector<float> burst(static_cast<size_t>(kRate * 0.1) * 2);
    for (size_t f = 0; f < burst.size() / 2; ++f) {
        const float v = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * f / kRate));
        burst[2 * f] = burst[2 * f + 1] = v;
    }
    auto player = server->play(server->defaultSinkName(), burst, 48000, 2);
    // The burst has played, and has had time to pass through the longest delay.
    EXPECT_TRUE(player->wait(5));
    ASSERT_TRUE(recordMore(loop, recorders, 1.0));

    std::vector<double> heardAt;
    for (Aligned& r : recorders) {
        const std::vector<float> samples = r.recorder->stop();
        const std::optional<double> onset = onsetSeconds(samples);
        ASSERT_TRUE(onset) << "an output stayed silent";
        heardAt.push_back(r.zeroAt + *onset);
    }
    // Each output lands at its own planned delay after the first; 30 ms covers the recorders'
    // delivery granularity.
    EXPECT_NEAR(heardAt[1] - heardAt[0], 0.150, 0.03);
    EXPECT_NEAR(heardAt[2] - heardAt[0], 0.300, 0.03);

    model.startStop();
    EXPECT_FALSE(model.isRunning());
    EXPECT_EQ(server->defaultSinkName(), PrivatePulseServer::kBluetoothSink);
    EXPECT_FALSE(Settings(defaults, keychain).pendingRestoreUID());
}

// The runner process, with its standard output read line by line.
class Runner {
  public:
    Runner(const std::string& mode, const PrivatePulseServer& server,
           const std::filesystem::path& home, const std::vector<std::string>& more = {}) {
        SpawnOptions launch;
        launch.executable = ONDREL_MODEL_RUNNER;
        launch.arguments = {mode};
        launch.arguments.insert(launch.arguments.end(), more.begin(), more.end());
        launch.environment = std::vector<std::string>{
            "PATH=/usr/bin:/bin", "PULSE_SERVER=" + server.serverAddress(), "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / "config").string()};
        launch.stdoutMode = Stdio::pipe;
        process = std::make_unique<ChildProcess>(ChildProcess::spawn(launch));
    }
    // True when the runner exits by itself with 0 within `seconds`.
    bool exitsCleanly(double seconds = 10) {
        const auto status = process->waitFor(seconds);
        return status && status->success();
    }
    // The next line, or empty after `timeoutSec`.
    std::string line(double timeoutSec = 20) {
        const auto end = Clock::now() + std::chrono::duration<double>(timeoutSec);
        while (Clock::now() < end) {
            const size_t nl = buffer.find('\n');
            if (nl != std::string::npos) {
                std::string out = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return out;
            }
            pollfd p{process->stdoutFd(), POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char chunk[256];
                const ssize_t n = ::read(process->stdoutFd(), chunk, sizeof chunk);
                if (n <= 0) break;
                buffer.append(chunk, static_cast<size_t>(n));
            }
        }
        return {};
    }
    std::unique_ptr<ChildProcess> process;
    std::string buffer;
};

// A sink's volume as the server shows it, every channel ("front-left: 22938 /  35% / ...").
std::string sinkVolume(const PrivatePulseServer& server, const std::string& sink) {
    std::string text = server.pactl({"get-sink-volume", sink});
    return text.substr(0, text.find('\n'));
}

TEST_F(ModelOnPulse, TerminationPutsTheOutputBack) {
    Runner sending("send", *server, dir);
    ASSERT_EQ(sending.line(), "sending default=Ondrel");
    EXPECT_EQ(server->defaultSinkName(), PrivatePulseServer::kDriverSink);
    sending.process->signal(SIGTERM);
    EXPECT_EQ(sending.line(), std::string("stopped default=") + PrivatePulseServer::kBluetoothSink);
    EXPECT_TRUE(sending.exitsCleanly());
    EXPECT_EQ(server->defaultSinkName(), PrivatePulseServer::kBluetoothSink);
}

TEST_F(ModelOnPulse, ACrashWhileSendingIsHandedBackAtTheNextLaunch) {
    server->pactl({"set-default-sink", PrivatePulseServer::kUsbSink});
    {
        Runner sending("send", *server, dir);
        ASSERT_EQ(sending.line(), "sending default=Ondrel");
        sending.process->signal(SIGKILL);
        sending.process->wait();
    }
    EXPECT_EQ(server->defaultSinkName(), PrivatePulseServer::kDriverSink) << "stranded";

    Runner next("start", *server, dir);
    const std::string said = next.line();
    EXPECT_EQ(said.rfind("restored ", 0), 0u) << said;
    EXPECT_NE(said.find(" crash=1 default=" + std::string(PrivatePulseServer::kUsbSink)),
              std::string::npos)
        << said;
    EXPECT_TRUE(next.exitsCleanly());
    EXPECT_EQ(server->defaultSinkName(), PrivatePulseServer::kUsbSink);
}

TEST_F(ModelOnPulse, ASinkVolumeACrashLeftRaisedIsPutBackAtTheNextLaunch) {
    server->pactl({"set-sink-volume", PrivatePulseServer::kUsbSink, "35%"});
    const std::string own = sinkVolume(*server, PrivatePulseServer::kUsbSink);
    {
        Runner sending("send-to", *server, dir, {PrivatePulseServer::kUsbSink, "0.8"});
        ASSERT_EQ(sending.line(), "sending default=Ondrel");
        EXPECT_NE(sinkVolume(*server, PrivatePulseServer::kUsbSink), own);
        sending.process->signal(SIGKILL);
        sending.process->wait();
    }
    EXPECT_NE(sinkVolume(*server, PrivatePulseServer::kUsbSink), own) << "put back by nobody";

    Runner next("start", *server, dir);
    next.line();
    EXPECT_TRUE(next.exitsCleanly());
    EXPECT_EQ(sinkVolume(*server, PrivatePulseServer::kUsbSink), own);
}

// A model that lowered an app's stream is killed; the next launch puts the stream back to the
// volume the user had given it before it pushes any gain of its own, and the app's next stream
// starts there too, not lowered: on PulseAudio with its stream memory, and on PipeWire, whose
// session manager remembers stream volumes by itself.
class CrashRepairOnServer : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam() ? !PrivatePulseServer::pipewireAvailable()
                       : !PrivatePulseServer::available()) {
            SKIP_OR_FAIL_WITHOUT(GetParam() ? "PipeWire is not installed"
                                            : "PulseAudio is not installed");
        }
        char pattern[] = "/tmp/ondrel-mc-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

TEST_P(CrashRepairOnServer, StreamsACrashLeftLoweredAreRepairedAtTheNextLaunch) {
    PrivatePulseServer::Options options;
    options.defaultSink = PrivatePulseServer::kUsbSink;
    options.pipewire = GetParam();
    options.streamRestore = !GetParam();
    PrivatePulseServer own(options);
    PulseAudioSystem::Options connect;
    connect.serverAddress = own.serverAddress();
    PulseAudioSystem sys(connect);
    ASSERT_TRUE(sys.isConnected());
    ScopedAudioSystem installed(sys);

    const std::vector<float> quietTone(48000 * 60 * 2, 0.0f);
    auto played = [&](const std::string& app) {
        return own.play(PrivatePulseServer::kUsbSink, quietTone, 48000, 2, 50,
                        {{"application.id", app}, {"media.role", "music"}});
    };
    // The streams of an application, by their volumes.
    auto volumes = [&](const std::string& app) {
        std::vector<float> out;
        const auto objects = readProperty<ObjectList>(sys, kAudioObjectSystem, {kPropProcessList})
                                 .value_or(ObjectList{});
        for (uint32_t object : objects) {
            if (readProperty<std::string>(sys, object, {kPropProcessAppID}) == app) {
                out.push_back(readProperty<float>(sys, object, {kPropProcessVolume}).value_or(-1));
            }
        }
        return out;
    };
    auto quiet = played("org.example.Quiet");
    auto heard = played("org.example.Heard");
    // The user had set the quiet app's stream to 40 % before Ondrel lowered it.
    ASSERT_TRUE(waitUntil([&] { return volumes("org.example.Quiet").size() == 1; }, 10));
    const std::string quietIndex = [&] {
        const auto objects = readProperty<ObjectList>(sys, kAudioObjectSystem, {kPropProcessList})
                                 .value_or(ObjectList{});
        for (uint32_t object : objects) {
            if (readProperty<std::string>(sys, object, {kPropProcessAppID}) ==
                "org.example.Quiet") {
                return std::to_string(
                    readProperty<uint32_t>(sys, object, {kPropProcessServerIndex}).value_or(0));
            }
        }
        return std::string();
    }();
    own.pactl({"set-sink-input-volume", quietIndex, "40%"});
    const float fortyPercent = static_cast<float>(std::pow(0.4, 3));  // the server's cubic law
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto v = volumes("org.example.Quiet");
            return v.size() == 1 && std::fabs(v[0] - fortyPercent) < 1e-3f;
        },
        5));
    // The lowering's record as the next launch reads it from the disk.
    auto recordedOnDisk = [&] {
        std::ifstream in(dir / "config" / "ondrel" / "defaults.json");
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const std::optional<DecodedDefaults> decoded = decodeDefaultsDocument(text);
        if (!decoded) return size_t{0};
        const auto record = decoded->values.find(LoweredStreams::kSettingsKey);
        return record != decoded->values.end() && record->second.is_array() ? record->second.size()
                                                                            : size_t{0};
    };
    {
        Runner soloing("solo", own, dir, {"org.example.Quiet", "org.example.Heard"});
        ASSERT_EQ(soloing.line(), "lowered");
        soloing.process->signal(SIGKILL);
        soloing.process->wait();
    }
    // Killed as soon as the server had the stream lowered: its record was on the disk first.
    ASSERT_EQ(recordedOnDisk(), 1u);
    auto settlesAt = [&](const std::string& app, float volume) {
        return waitUntil([&] { return volumes(app) == std::vector<float>{volume}; }, 5);
    };
    ASSERT_TRUE(settlesAt("org.example.Quiet", 0.0f)) << "stranded";

    Runner next("start", own, dir);
    next.line();
    EXPECT_TRUE(next.exitsCleanly());
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto v = volumes("org.example.Quiet");
            return v.size() == 1 && std::fabs(v[0] - fortyPercent) < 1e-3f;
        },
        5))
        << "back at the user's 40 %, not full";
    EXPECT_TRUE(settlesAt("org.example.Heard", 1.0f));
    quiet.reset();
    ASSERT_TRUE(waitUntil([&] { return volumes("org.example.Quiet").empty(); }, 10));
    auto again = played("org.example.Quiet");
    // PipeWire's session manager sets a new stream to what it remembers a moment after the
    // stream appears.
    std::vector<float> nextStream;
    EXPECT_TRUE(waitUntil(
        [&] {
            nextStream = volumes("org.example.Quiet");
            return nextStream.size() == 1 && std::fabs(nextStream[0] - fortyPercent) < 1e-3f;
        },
        5))
        << "the server's memory is the user's 40 % again, not "
        << (nextStream.empty() ? -1.0f : nextStream[0]);
}

INSTANTIATE_TEST_SUITE_P(Servers, CrashRepairOnServer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PipeWire" : "PulseAudio"; });

}  // namespace
}  // namespace ondrel::testkit
