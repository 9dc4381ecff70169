// The model playing to a real AirPlay receiver through PipeWire's RAOP sink: shairport-sync
// started privately on loopback (its own configuration, ports and a private D-Bus with a private
// Avahi, which it needs to announce itself) plays into a sink of the test's private PipeWire.
// One local row and one AirPlay row are heard on one recording of a room sink, the local row on
// its first pair of channels and the receiver on its second. A click train comes out of both for
// 20 s within 10 ms of each other (loose bounds: the benchmark holds the real targets); then the
// receiver restarts, and its sound is back within 5 s of it listening again, by itself.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/airplay_rows.h"
#include "app/model/airplay_sinks.h"
#include "app/model/app_model.h"
#include "core/airplay/airplay_sink_plan.h"
#include "core/settings/settings.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/bonjour/private_avahi.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/main_loop.h"
#include "platform/keychain/keychain.h"
#include "platform/process/child_process.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 4;  // the local row on 0-1, the receiver on 2-3
constexpr double kClickPeriodSec = 0.25;
constexpr double kSettleSec = 4.0;
constexpr double kMeasureSec = 20.0;
constexpr double kToleranceMs = 10.0;
constexpr double kBackWithinSec = 5.0;
constexpr const char* kShairport = "/usr/bin/shairport-sync";
constexpr const char* kReceiverName = "Ondrel Test Speaker";

std::vector<float> clickTrain(double seconds) {
    std::vector<float> samples(2 * static_cast<size_t>(seconds * kRate), 0.0f);
    const auto period = static_cast<size_t>(kClickPeriodSec * kRate);
    for (size_t at = period; at + 49 < samples.size() / 2; at += period) {
        for (int j = -24; j <= 24; ++j) {
            const double x = j / 25.0;
            const double a = 2 * M_PI * 4000.0 / kRate * j;
            const double v = 0.6 * (0.5 + 0.5 * std::cos(M_PI * x)) * (j ? std::sin(a) / a : 1.0);
            const size_t f = at + static_cast<size_t>(j + 24);
            samples[2 * f] = samples[2 * f + 1] = static_cast<float>(v);
        }
    }
    return samples;
}

// The frames of the recording at which one channel's clicks peak.
std::vector<double> clicksOn(const std::vector<float>& room, uint32_t channel) {
    const size_t frames = room.size() / kChannels;
    const auto at = [&](size_t f) { return std::fabs(room[f * kChannels + channel]); };
    std::vector<double> found;
    for (size_t f = 0; f + 64 < frames; ++f) {
        if (at(f) < 0.15f) continue;
        size_t peak = f;
        for (size_t g = f; g < f + 49; ++g) {
            if (at(g) > at(peak)) peak = g;
        }
        found.push_back(static_cast<double>(peak));
        f += static_cast<size_t>(kClickPeriodSec * kRate / 2);
    }
    return found;
}

// A TCP port nothing listens on now (the kernel's pick).
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

bool listensOn(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// shairport-sync with a configuration of its own: its port, UDP ports, no metadata pipe, full
// level whatever volume it is sent, its output into `sink` of the private server, announced
// through the private Avahi's bus.
class Receiver {
  public:
    Receiver(std::filesystem::path dir, const std::string& server, const std::string& bus,
             const std::string& sink, const std::string& password)
        : dir_(std::move(dir)), server_(server), bus_(bus), port_(freePort()) {
        const int udpBase = freePort();
        std::ofstream(dir_ / "shairport.conf")
            << "general = {\n  name = \"" << kReceiverName << "\";\n"
            << (password.empty() ? "" : "  password = \"" + password + "\";\n")
            << "  port = " << port_ << ";\n  udp_port_base = " << udpBase
            << ";\n  udp_port_range = 16;\n  output_backend = \"pa\";\n"
               "  mdns_backend = \"avahi\";\n  ignore_volume_control = \"yes\";\n"
               // The sink asks for 250 ms; the receiver's own buffer must fit within it.
               "  audio_backend_buffer_desired_length_in_seconds = 0.1;\n"
               "  dbus_service_bus = \"system\";\n};\n"
               "metadata = { enabled = \"no\"; };\n"
               "sessioncontrol = { session_timeout = 10; };\n"
               "pa = { sink = \""
            << sink << "\"; application_name = \"receiver\"; };\n";
    }

    void start() {
        SpawnOptions options;
        options.executable = "/bin/sh";
        const std::string log = (dir_ / ("shairport-" + std::to_string(++runs_) + ".log")).string();
        options.arguments = {"-c", std::string("exec ") + kShairport + " -c '" +
                                       (dir_ / "shairport.conf").string() + "' -v >'" + log +
                                       "' 2>&1"};
        options.environmentOverrides = {
            {"PULSE_SERVER", server_}, {"DBUS_SYSTEM_BUS_ADDRESS", bus_}, {"HOME", dir_.string()}};
        process_ = std::make_unique<ChildProcess>(ChildProcess::spawn(options));
    }
    void stop() {
        if (process_) process_->terminate(2.0);
        process_.reset();
    }
    bool listening() const { return listensOn(port_); }
    std::string log() const {
        std::ifstream in(dir_ / ("shairport-" + std::to_string(runs_) + ".log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    ~Receiver() { stop(); }

  private:
    std::filesystem::path dir_;
    std::string server_, bus_;
    int port_ = 0;
    int runs_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

bool pumpUntil(ThreadDispatcher& loop, const std::function<bool()>& done, double seconds) {
    return waitUntil(done, seconds, [&loop] { loop.drainMainQueue(); });
}

void linkInto(PrivatePulseServer& server, const std::string& sink, int firstChannel) {
    for (int side = 0; side < 2; ++side) {
        const std::vector<std::string> link = {
            sink + (side ? ":monitor_FR" : ":monitor_FL"),
            "room:playback_AUX" + std::to_string(firstChannel + side)};
        ASSERT_TRUE(waitUntil(
            [&] {
                try {
                    server.command("pw-link", link);
                    return true;
                } catch (const std::exception&) {
                    return false;
                }
            },
            5))
            << "pw-link " << link[0] << " " << link[1];
    }
}

// The private receiver, server and model: one local row and one AirPlay row.
class ModelAirPlaySink : public ::testing::Test {
  protected:
    ThreadDispatcher& loop = threadDispatcher();
    std::unique_ptr<PrivateAvahi> avahi;
    std::unique_ptr<PrivatePulseServer> server;
    std::string roomMap = PrivatePulseServer::pairedChannelMap(2);
    std::filesystem::path dir;
    std::unique_ptr<Receiver> receiver;
    std::unique_ptr<PulseAudioSystem> pulse;
    std::unique_ptr<ScopedAudioSystem> installed;
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    std::unique_ptr<AppModel> model;

    void TearDown() override {
        model.reset();
        installed.reset();
        pulse.reset();
        receiver.reset();
        server.reset();
        avahi.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // Everything up, the receiver found by the model; `password`: the receiver asks for it.
    void startRig(const std::string& password = "") {
        if (!PrivatePulseServer::pipewireAvailable()) {
            SKIP_OR_FAIL_WITHOUT("PipeWire, WirePlumber or pipewire-pulse is not installed");
        }
        if (!std::filesystem::exists(kShairport)) {
            SKIP_OR_FAIL_WITHOUT("shairport-sync is not installed");
        }
        if (!PrivateAvahi::usable()) {
            SKIP_OR_FAIL_WITHOUT("a private Avahi needs root and avahi-daemon");
        }
        avahi = std::make_unique<PrivateAvahi>();
        ASSERT_TRUE(avahi->start());
        PrivatePulseServer::Options options;
        options.pipewire = true;
        options.sinks = {PrivatePulseServer::driverSink()};
        options.defaultSink.clear();
        server = std::make_unique<PrivatePulseServer>(options);
        server->loadNullSink(
            {"room", "Room", kRate, kChannels, {{"device.class", "abstract"}}, roomMap});
        server->loadNullSink({"out_local", "Local", kRate, 2, {{"device.class", "sound"}}});
        server->loadNullSink(
            {"receiver_out", "Receiver", 44100, 2, {{"device.class", "abstract"}}});
        linkInto(*server, "out_local", 0);
        linkInto(*server, "receiver_out", 2);
        server->pactl({"set-default-sink", "out_local"});

        char pattern[] = "/tmp/ondrel-ap-XXXXXX";
        dir = ::mkdtemp(pattern);
        receiver = std::make_unique<Receiver>(dir, server->serverAddress(),
                                              PrivateSystemBus::shared().address, "receiver_out",
                                              password);
        receiver->start();
        ASSERT_TRUE(waitUntil([&] { return receiver->listening(); }, 10)) << receiver->log();

        pulse = std::make_unique<PulseAudioSystem>();
        ASSERT_TRUE(pulse->isConnected());
        installed = std::make_unique<ScopedAudioSystem>(*pulse);
        ASSERT_TRUE(AirPlaySinks::serverCanHost());
        {
            Settings settings(defaults, keychain);
            OutputSettings local;
            local.deviceUID = "out_local";
            settings.saveOutput(0, local);
            OutputSettings speaker;
            speaker.airplayID = kReceiverName;
            speaker.airplayName = kReceiverName;
            settings.saveOutput(1, speaker);
            settings.setOutputCount(2);
        }
        AppModel::Environment env{defaults, keychain};
        env.handleSignals = false;
        // The receiver runs on this very computer, which the browser otherwise leaves out as
        // its own: here it stands for a speaker elsewhere on the network.
        env.airplay.browser.localIdentity = [] { return AirPlayBrowser::LocalIdentity{}; };
        env.airplay.browser.computerName = [] { return std::optional<std::string>("ondrel-test"); };
        model = std::make_unique<AppModel>(std::move(env));
        ASSERT_TRUE(pumpUntil(
            loop, [&] { return model->rows().size() == 2; }, 10));
        ASSERT_TRUE(model->airplayAvailable());
        // The receiver is found through its own announcement.
        ASSERT_TRUE(pumpUntil(
            loop,
            [&] {
                for (const AirPlayReceiver& r : model->airplayReceivers()) {
                    if (r.id == kReceiverName && r.resolved()) return true;
                }
                return false;
            },
            15))
            << "the receiver was not found (" << model->airplayReceivers().size()
            << " receivers); its log:\n"
            << receiver->log();
    }

    bool streaming() const {
        const RowState& row = model->rows()[1];
        return row.connected && row.airplayIs(AirPlayStatus::Kind::streaming);
    }
    std::string rowReport() const {
        return model->meta(1) + ", " +
               describe(model->rows()[1].airplayStatus.value_or(AirPlayStatus{})) +
               "; the receiver's log:\n" + receiver->log();
    }
};

TEST_F(ModelAirPlaySink, ReceiverPlaysInTimeWithTheLocalOutputAndComesBackAfterARestart) {
    startRig();
    if (HasFatalFailure() || IsSkipped()) return;
    const double totalSec = kSettleSec + kMeasureSec + 25;
    auto recorder = server->record("room.monitor", kRate, kChannels, roomMap);
    auto player =
        server->play(PrivatePulseServer::kDriverSink, clickTrain(totalSec), kRate, 2, 200);
    model->startStop();
    ASSERT_TRUE(model->isRunning()) << model->startError().value_or("");
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return streaming(); }, 15))
        << rowReport();
    // The row stays an AirPlay row; its sink is no output of its own to offer.
    EXPECT_EQ(model->rows()[1].airplayID, std::optional<std::string>(kReceiverName));
    EXPECT_FALSE(model->rows()[1].deviceUID);
    const std::string sinkUID = airplaySinkUID(kReceiverName);
    EXPECT_NE(server->pactl({"list", "short", "sinks"}).find(sinkUID), std::string::npos);
    for (const AudioDevice& device : model->outputDevices()) EXPECT_NE(device.uid, sinkUID);
    const size_t measureFrom = recorder->framesSoFar() + static_cast<size_t>(kSettleSec * kRate);
    const size_t measureUntil = measureFrom + static_cast<size_t>(kMeasureSec * kRate);
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return recorder->framesSoFar() >= measureUntil; },
        kSettleSec + kMeasureSec + 20));

    // The receiver restarts; the row comes back by itself.
    receiver->stop();
    const size_t stoppedAt = recorder->framesSoFar();
    receiver->start();
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return receiver->listening(); }, 10))
        << receiver->log();
    const size_t backAt = recorder->framesSoFar();
    const size_t restartGoal = backAt + static_cast<size_t>((kBackWithinSec + 2) * kRate);
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return recorder->framesSoFar() >= restartGoal; }, 20));
    const std::vector<float> room = recorder->stop();
    const std::string meta = model->meta(1);
    model->startStop();
    // Sending stopped: the sink is gone.
    EXPECT_TRUE(waitUntil(
        [&] {
            return server->pactl({"list", "short", "sinks"}).find(sinkUID) == std::string::npos;
        },
        5));
    model.reset();

    const std::vector<double> local = clicksOn(room, 0);
    const std::vector<double> remote = clicksOn(room, 2);
    const double window = kClickPeriodSec * kRate / 2;
    size_t localClicks = 0, matched = 0, apart = 0;
    std::vector<double> offsetsMs;
    for (const double l : local) {
        if (l < static_cast<double>(measureFrom) || l >= static_cast<double>(measureUntil))
            continue;
        ++localClicks;
        for (const double r : remote) {
            if (std::fabs(r - l) >= window) continue;
            ++matched;
            const double offMs = (r - l) / kRate * 1000;
            offsetsMs.push_back(offMs);
            if (std::fabs(offMs) > kToleranceMs) ++apart;
        }
    }
    std::sort(offsetsMs.begin(), offsetsMs.end());
    const double median = offsetsMs.empty() ? NAN : offsetsMs[offsetsMs.size() / 2];
    std::ostringstream figures;
    figures << "receiver against the local output: median " << median << " ms, range "
            << (offsetsMs.empty() ? NAN : offsetsMs.front()) << " to "
            << (offsetsMs.empty() ? NAN : offsetsMs.back()) << " ms over " << matched << " of "
            << localClicks << " clicks";
    std::cout << figures.str() << std::endl;
    const auto expected = static_cast<size_t>(kMeasureSec / kClickPeriodSec);
    ASSERT_GE(localClicks, expected - 2) << "the local output fell silent";
    EXPECT_GE(matched, localClicks - 2) << "the receiver lost clicks; " << figures.str();
    EXPECT_LE(apart, 2u) << figures.str();

    // After the restart: the receiver's first click once it listened again.
    std::optional<double> firstBack;
    for (const double r : remote) {
        if (r >= static_cast<double>(stoppedAt) + window && r >= static_cast<double>(backAt)) {
            firstBack = r;
            break;
        }
    }
    ASSERT_TRUE(firstBack) << "the receiver stayed silent after its restart; the row: " << meta;
    const double backSec = (*firstBack - static_cast<double>(backAt)) / kRate;
    std::cout << "sound back " << backSec << " s after the receiver listened again" << std::endl;
    EXPECT_LE(backSec, kBackWithinSec);
}

// A receiver with a password: the row asks for it, a wrong one is asked for again as
// rejected, the right one plays and stays in the keyring.
TEST_F(ModelAirPlaySink, PasswordIsAskedForAndKept) {
    startRig("open sesame");
    if (HasFatalFailure() || IsSkipped()) return;
    const auto asked = [&] {
        return model->passwordReceiverID() == std::optional<std::string>(kReceiverName) &&
               model->rows()[1].airplayIs(AirPlayStatus::Kind::passwordRequired);
    };
    model->startStop();
    ASSERT_TRUE(model->isRunning()) << model->startError().value_or("");
    ASSERT_TRUE(pumpUntil(loop, asked, 15)) << rowReport();
    EXPECT_FALSE(model->passwordRejected());

    model->submitPassword("open says me");
    ASSERT_TRUE(pumpUntil(loop, asked, 20)) << "a wrong password was not refused; " << rowReport();
    EXPECT_TRUE(model->passwordRejected());
    EXPECT_FALSE(streaming());

    model->submitPassword("open sesame");
    ASSERT_TRUE(pumpUntil(
        loop, [&] { return streaming(); }, 15))
        << rowReport();
    EXPECT_EQ(model->airplayRows().password(kReceiverName),
              std::optional<std::string>("open sesame"));
    model->startStop();
}

}  // namespace
}  // namespace ondrel::testkit
