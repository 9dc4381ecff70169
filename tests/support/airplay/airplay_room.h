#pragma once
// A room with a real AirPlay receiver, for integration tests and benchmarks: a private PipeWire
// (PipeWire, WirePlumber, pipewire-pulse), shairport-sync started privately on loopback (its
// own configuration, ports and a private Avahi on a private system bus, which it needs to
// announce itself) playing into a sink of that server, and the model with one local row and
// one AirPlay row for it. The local row's sink and the receiver's are linked into one room
// sink, the local row on its channels 0-1 and the receiver on 2-3, so one recording of the
// room's monitor hears both on one clock. Stopped by pid, folder removed.

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/airplay_sinks.h"
#include "app/model/app_model.h"
#include "core/settings/settings.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/bonjour/private_avahi.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/main_loop.h"
#include "platform/keychain/keychain.h"
#include "platform/process/child_process.h"
#include "support/airplay/receiver_statistics.h"
#include "support/pulse/private_pulse_server.h"
#include "support/wait.h"

namespace ondrel::testkit::airplayroom {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 4;  // the local row on 0-1, the receiver on 2-3
constexpr double kClickPeriodSec = 0.25;
constexpr const char* kShairport = "/usr/bin/shairport-sync";
constexpr const char* kReceiverName = "Ondrel Test Speaker";

inline std::vector<float> clickTrain(double seconds) {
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
inline std::vector<double> clicksOn(const std::vector<float>& room, uint32_t channel) {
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
inline int freePort() {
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

inline bool listensOn(int port) {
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
               // The sink asks for 250 ms (PipeWire before 1.0); the receiver's own buffer must fit
               // well within it: at 0.2 s it already gives up sync.
               "  audio_backend_buffer_desired_length_in_seconds = 0.1;\n"
               "  dbus_service_bus = \"system\";\n};\n"
               "metadata = { enabled = \"no\"; };\n"
               // Its own view of its sync and of the packets' arrival, read by window().
               "diagnostics = { statistics = \"yes\"; };\n"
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
    // Bytes its current run has logged so far: a place in its log to measure from.
    size_t logSize() const { return log().size(); }
    // Its own account of the stretch of its log between two places (see ReceiverWindow).
    ReceiverWindow window(size_t from, size_t until) const {
        return receiverWindow(receiverStatistics(log()), from, until);
    }
    // The receiver's own sync error (its output against the sender's timing) in each of its
    // statistics lines, oldest first: "+0.7 -1.2 +32.8 ms". An error the recording shows too,
    // with every packet on time, is the receiver's output, not the sender's timing.
    std::string syncErrors() const {
        std::string out;
        for (const ReceiverStatisticsLine& line : receiverStatistics(log())) {
            char text[32];
            std::snprintf(text, sizeof text, "%+.1f ", line.syncErrorMs);
            out += text;
        }
        return out.empty() ? "none reported" : out + "ms";
    }
    ~Receiver() { stop(); }

  private:
    std::filesystem::path dir_;
    std::string server_, bus_;
    int port_ = 0;
    int runs_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

inline bool pumpUntil(ThreadDispatcher& loop, const std::function<bool()>& done, double seconds) {
    return waitUntil(done, seconds, [&loop] { loop.drainMainQueue(); });
}

// Links a stereo sink's monitor into two channels of the room; false when it could not.
inline bool linkInto(PrivatePulseServer& server, const std::string& sink, int firstChannel) {
    for (int side = 0; side < 2; ++side) {
        const std::vector<std::string> link = {
            sink + (side ? ":monitor_FR" : ":monitor_FL"),
            "room:playback_AUX" + std::to_string(firstChannel + side)};
        const bool linked = waitUntil(
            [&] {
                try {
                    server.command("pw-link", link);
                    return true;
                } catch (const std::exception&) {
                    return false;
                }
            },
            5);
        if (!linked) return false;
    }
    return true;
}

// The rig. start() brings everything up and waits until the model has found the receiver;
// its text is empty then, else it says what failed.
class AirPlayRoom {
  public:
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

    // What is missing on this machine for the rig; empty when nothing.
    static std::string missing() {
        if (!PrivatePulseServer::pipewireAvailable()) {
            return "PipeWire, WirePlumber or pipewire-pulse is not installed";
        }
        if (!std::filesystem::exists(kShairport)) return "shairport-sync is not installed";
        if (!PrivateAvahi::usable()) return "a private Avahi needs root and avahi-daemon";
        return {};
    }

    ~AirPlayRoom() {
        model.reset();
        installed.reset();
        pulse.reset();
        receiver.reset();
        server.reset();
        avahi.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // `password`: the receiver asks for it.
    std::string start(const std::string& password = "") {
        avahi = std::make_unique<PrivateAvahi>();
        if (!avahi->start()) return "the private Avahi did not start";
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
        if (!linkInto(*server, "out_local", 0) || !linkInto(*server, "receiver_out", 2)) {
            return "the outputs could not be linked into the room";
        }
        server->pactl({"set-default-sink", "out_local"});

        char pattern[] = "/tmp/ondrel-ap-XXXXXX";
        if (!::mkdtemp(pattern)) return "no folder for the receiver";
        dir = pattern;
        receiver = std::make_unique<Receiver>(dir, server->serverAddress(),
                                              PrivateSystemBus::shared().address, "receiver_out",
                                              password);
        receiver->start();
        if (!waitUntil([&] { return receiver->listening(); }, 10)) {
            return "the receiver did not listen; its log:\n" + receiver->log();
        }

        pulse = std::make_unique<PulseAudioSystem>();
        if (!pulse->isConnected()) return "the audio layer did not connect";
        installed = std::make_unique<ScopedAudioSystem>(*pulse);
        if (!AirPlaySinks::serverCanHost()) return "the server cannot make AirPlay sinks";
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
        if (!pumpUntil(
                loop, [&] { return model->rows().size() == 2; }, 10)) {
            return "the model did not load its rows";
        }
        if (!model->airplayAvailable()) return "the model offers no AirPlay";
        // The receiver is found through its own announcement.
        const bool found = pumpUntil(
            loop,
            [&] {
                for (const AirPlayReceiver& r : model->airplayReceivers()) {
                    if (r.id == kReceiverName && r.resolved()) return true;
                }
                return false;
            },
            15);
        if (!found) return "the model did not find the receiver; its log:\n" + receiver->log();
        return {};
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

}  // namespace ondrel::testkit::airplayroom
