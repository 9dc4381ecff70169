#include "support/pulse/private_pulse_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/process/fd_io.h"
#include "support/process.h"
#include "support/unix_socket.h"
#include "support/wait.h"

namespace ondrel::testkit {

namespace {

bool safeText(const std::string& text, bool allowSpaces) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        const bool ok =
            std::isalnum(c) || c == '.' || c == '_' || c == '-' || (allowSpaces && c == ' ');
        if (!ok) return false;
    }
    return true;
}

// The module arguments of a null sink, as the server's script and pactl both read them.
std::vector<std::string> nullSinkArguments(const NullSinkSpec& sink) {
    if (!safeText(sink.name, false) || !safeText(sink.description, true)) {
        throw std::invalid_argument("null sink name or description has unsafe characters");
    }
    std::string properties = "sink_properties=\"device.description='" + sink.description + "'";
    for (const auto& [key, value] : sink.properties) {
        if (!safeText(key, false) || !safeText(value, true)) {
            throw std::invalid_argument("null sink property has unsafe characters");
        }
        properties += " " + key + "='" + value + "'";
    }
    properties += "\"";
    std::vector<std::string> arguments{"sink_name=" + sink.name,
                                       "channels=" + std::to_string(sink.channels), properties};
    if (sink.rateHz > 0) arguments.push_back("rate=" + std::to_string(sink.rateHz));
    if (!sink.channelMap.empty()) {
        for (const char c : sink.channelMap) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != ',' && c != '-') {
                throw std::invalid_argument("null sink channel map has unsafe characters");
            }
        }
        arguments.push_back("channel_map=" + sink.channelMap);
    }
    return arguments;
}

}  // namespace

NullSinkSpec PrivatePulseServer::driverSink() {
    return {kDriverSink,
            "Ondrel",
            48000,
            2,
            {{"device.class", "abstract"}, {"monitor.channel-volumes", "false"}}};
}

std::vector<NullSinkSpec> PrivatePulseServer::standardSinks() {
    return {
        driverSink(),
        {kUsbSink,
         "USB Headphones",
         44100,
         2,
         {{"device.bus", "usb"}, {"device.form_factor", "headphone"}, {"device.class", "sound"}}},
        {kBluetoothSink,
         "Bluetooth Speaker",
         48000,
         2,
         {{"device.bus", "bluetooth"},
          {"device.api", "bluez"},
          {"device.form_factor", "speaker"},
          {"device.class", "sound"}}},
    };
}

bool PrivatePulseServer::pipewireAvailable() {
    for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl",
                                "pacat", "pw-metadata"}) {
        if (findProgram(program).empty()) return false;
    }
    return true;
}

bool PrivatePulseServer::available() {
    return !findProgram("pulseaudio").empty() && !findProgram("pactl").empty() &&
           !findProgram("pacat").empty();
}

PrivatePulseServer::PrivatePulseServer() : PrivatePulseServer(Options{}) {}

PrivatePulseServer::PrivatePulseServer(Options options) {
    // A client that has gone away must not kill the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // Socket paths longer than 107 bytes are cut short by the server: keep the folder short.
    char pattern[] = "/tmp/pa.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a folder under /tmp");
    dir_ = pattern;
    for (const char* sub : {"run", "state", "home", "xdg"}) {
        mkdir((dir_ + "/" + sub).c_str(), 0700);
    }
    address_ = "unix:" + dir_ + "/native";
    pipewire_ = options.pipewire;
    if (pipewire_) {
        address_ = "unix:" + dir_ + "/xdg/pulse/native";
        sinks_ = options.sinks;
        defaultSink_ = options.defaultSink;
        if (!defaultSink_.empty() && !safeText(defaultSink_, false)) {
            throw std::invalid_argument("default sink name has unsafe characters");
        }
        for (const NullSinkSpec& sink : sinks_) nullSinkArguments(sink);  // checks the names
    }
    try {
        // Sinks first, the socket last: once it accepts clients, every sink exists.
        std::ofstream script(dir_ + "/server.pa");
        for (const NullSinkSpec& sink : options.sinks) {
            script << "load-module module-null-sink";
            for (const std::string& arg : nullSinkArguments(sink)) script << ' ' << arg;
            script << '\n';
        }
        if (!options.defaultSink.empty()) {
            if (!safeText(options.defaultSink, false)) {
                throw std::invalid_argument("default sink name has unsafe characters");
            }
            script << "set-default-sink " << options.defaultSink << '\n';
        }
        if (options.streamRestore) {
            script << "load-module module-stream-restore restore_device=false\n";
        }
        script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir_
               << "/native\n";
        script.close();
        if (options.warmSinks) {
            for (const NullSinkSpec& sink : options.sinks) warmSinks_.push_back(sink.name);
        }
        startDaemon();
    } catch (...) {
        shutDown();
        throw;
    }
    if (const char* previous = std::getenv("PULSE_SERVER")) {
        hadPulseServer_ = true;
        previousPulseServer_ = previous;
    }
    setenv("PULSE_SERVER", address_.c_str(), 1);
}

void PrivatePulseServer::startPipeWire() {
    const std::string bus = "unix:path=" + dir_ + "/bus";
    std::error_code ignored;
    std::filesystem::remove(dir_ + "/bus", ignored);
    auto start = [&](const std::string& program, std::vector<std::string> arguments) {
        SpawnOptions launch = clientLaunch(program, std::move(arguments));
        launch.environment->push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
        stack_.push_back(std::make_unique<LoggedChild>(launch));
        if (program == "wireplumber") sessionManager_ = stack_.back()->pid();
    };
    start("dbus-daemon", {"--session", "--address=" + bus, "--nofork", "--nopidfile"});
    waitUntil([&] { return acceptsConnections(dir_ + "/bus"); }, 5);
    // A server killed before leaves its socket behind: the session manager started against that
    // file finds nobody listening and gives up, and no default sink is ever chosen.
    std::filesystem::remove(dir_ + "/xdg/pipewire-0", ignored);
    start("pipewire", {});
    waitUntil([&] { return acceptsConnections(dir_ + "/xdg/pipewire-0"); }, 5);
    start("wireplumber", {});
    start("pipewire-pulse", {});
    auto succeeds = [&](const std::vector<std::string>& args) {
        return runWithin(clientLaunch("pactl", args), 5).succeeded();
    };
    // The session manager comes up a moment after the server answers: each step is retried.
    if (!waitUntil([&] { return succeeds({"info"}); }, 15)) {
        throw std::runtime_error("PipeWire's sound server did not start:\n" + log());
    }
    for (const NullSinkSpec& sink : sinks_) {
        std::vector<std::string> args = {"load-module", "module-null-sink"};
        for (const std::string& arg : nullSinkArguments(sink)) args.push_back(arg);
        if (!waitUntil([&] { return succeeds(args); }, 10)) {
            throw std::runtime_error("PipeWire did not make the sink " + sink.name);
        }
    }
    if (defaultSink_.empty()) return;
    std::string current;
    auto taken = [&] {
        if (!succeeds({"set-default-sink", defaultSink_})) return false;
        current = defaultSinkName();
        return current == defaultSink_;
    };
    if (!waitUntil(taken, 10)) {
        throw std::runtime_error("PipeWire did not take the default sink " + defaultSink_ +
                                 " (it names \"" + current + "\"):\n" + log());
    }
}

void PrivatePulseServer::startDaemon() {
    if (pipewire_) {
        startPipeWire();
        return;
    }
    SpawnOptions launch;
    launch.executable = findProgram("pulseaudio");
    launch.arguments = {"-n", "-F", dir_ + "/server.pa", "--daemonize=no", "--system=no",
                        "--exit-idle-time=-1",
                        // The default policy, unlike a desktop's server: given real time, it
                        // left the browser that the guest timing tests play through off after
                        // their stalls more often.
                        "--realtime=no", "--high-priority=no", "--use-pid-file=no",
                        "--log-target=stderr", "--log-level=info", "--disallow-exit=no"};
    launch.environment = std::vector<std::string>{
        "PATH=/usr/bin:/bin", "HOME=" + dir_ + "/home", "XDG_RUNTIME_DIR=" + dir_ + "/xdg",
        "PULSE_RUNTIME_PATH=" + dir_ + "/run", "PULSE_STATE_PATH=" + dir_ + "/state"};
    daemon_ = std::make_unique<LoggedChild>(launch);
    const std::string socket = dir_ + "/native";
    waitUntil([&] { return !daemon_->running() || acceptsConnections(socket); }, 15);
    if (!acceptsConnections(socket)) {
        throw std::runtime_error("the private sound server did not start:\n" + log());
    }
    warm(warmSinks_);
}

void PrivatePulseServer::warm(const std::vector<std::string>& sinks) {
    if (sinks.empty() || pipewire_) return;
    // An idle null sink renders two-second blocks, and its timing is wrong until the block in
    // hand is done. One low-latency recorder per sink keeps the blocks small; suspending and
    // resuming each sink once they listen drops the big first block at once.
    for (const std::string& sink : sinks) {
        warmers_.push_back(std::make_unique<ChildProcess>(ChildProcess::spawn(
            clientLaunch("pacat", {"--record", "--device=" + sink + ".monitor", "--latency-msec=10",
                                   "--client-name=warm-up"}))));
    }
    const bool listening = waitUntil(
        [&] {
            const std::string outputs = pactl({"list", "short", "source-outputs"});
            return static_cast<size_t>(std::count(outputs.begin(), outputs.end(), '\n')) >=
                   warmers_.size();
        },
        10);
    if (!listening) throw std::runtime_error("the warming recorders did not connect");
    for (const std::string& sink : sinks) {
        pactl({"suspend-sink", sink, "1"});
        pactl({"suspend-sink", sink, "0"});
    }
}

void PrivatePulseServer::restart() {
    warmers_.clear();
    daemon_.reset();                            // stops it
    while (!stack_.empty()) stack_.pop_back();  // the session manager before the server
    startDaemon();
}

void PrivatePulseServer::kill() {
    if (daemon_) ::kill(daemon_->pid(), SIGKILL);
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) ::kill((*it)->pid(), SIGKILL);
}

std::string PrivatePulseServer::command(const std::string& program,
                                        const std::vector<std::string>& args) const {
    const FinishedRun run = runWithin(clientLaunch(program, args), 10);
    if (!run.succeeded()) {
        throw std::runtime_error(program + " failed: " + run.output + run.errorOutput);
    }
    return run.output;
}

PrivatePulseServer::~PrivatePulseServer() {
    shutDown();
}

void PrivatePulseServer::shutDown() {
    warmers_.clear();  // each kills its child
    daemon_.reset();   // stops it
    while (!stack_.empty()) stack_.pop_back();
    if (!address_.empty() && std::getenv("PULSE_SERVER") &&
        address_ == std::getenv("PULSE_SERVER")) {
        if (hadPulseServer_) {
            setenv("PULSE_SERVER", previousPulseServer_.c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
    }
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    dir_.clear();
}

pid_t PrivatePulseServer::pid() const {
    return daemon_ ? daemon_->pid() : -1;
}

std::vector<pid_t> PrivatePulseServer::pids() const {
    std::vector<pid_t> all;
    for (const auto& child : stack_) all.push_back(child->pid());
    if (daemon_) all.push_back(daemon_->pid());
    return all;
}

std::string PrivatePulseServer::remapRateProperty(uint32_t rateHz) const {
    return pipewire_ ? "audio.rate=" + std::to_string(rateHz) : std::string();
}

PrivatePulseServer::SessionManagerHold::SessionManagerHold(pid_t pid) : pid_(pid) {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

PrivatePulseServer::SessionManagerHold::~SessionManagerHold() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

PrivatePulseServer::SessionManagerHold PrivatePulseServer::holdSessionManager() const {
    return SessionManagerHold(pipewire_ && !stack_.empty() ? sessionManager_ : 0);
}

std::string PrivatePulseServer::log() const {
    std::string text = daemon_ ? daemon_->log() : std::string();
    for (const auto& child : stack_) text += child->log();
    return text;
}

SpawnOptions PrivatePulseServer::clientLaunch(std::string program,
                                              std::vector<std::string> arguments) const {
    SpawnOptions launch;
    launch.executable = findProgram(program);
    if (launch.executable.empty()) throw std::runtime_error(program + " is not installed");
    launch.arguments = std::move(arguments);
    launch.environment =
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + dir_ + "/home",
                                 "XDG_RUNTIME_DIR=" + dir_ + "/xdg", "PULSE_SERVER=" + address_};
    return launch;
}

std::string PrivatePulseServer::pactl(const std::vector<std::string>& args) const {
    const FinishedRun run = runWithin(clientLaunch("pactl", args), 10);
    if (!run.succeeded()) throw std::runtime_error("pactl failed: " + run.output + run.errorOutput);
    return run.output;
}

uint32_t PrivatePulseServer::loadNullSink(const NullSinkSpec& sink) {
    std::vector<std::string> args = {"load-module", "module-null-sink"};
    for (const std::string& arg : nullSinkArguments(sink)) args.push_back(arg);
    return static_cast<uint32_t>(std::stoul(pactl(args)));
}

void PrivatePulseServer::unloadModule(uint32_t module) {
    pactl({"unload-module", std::to_string(module)});
}

std::string PrivatePulseServer::pairedChannelMap(size_t pairs) {
    std::string map;
    for (size_t c = 0; c < 2 * pairs; ++c) map += (c ? ",aux" : "aux") + std::to_string(c);
    return map;
}

void PrivatePulseServer::loadPairedSinks(const std::string& room, uint32_t rateHz,
                                         const std::vector<PairedSink>& pairs) {
    loadNullSink({room,
                  "Room",
                  rateHz,
                  uint32_t(2 * pairs.size()),
                  {{"device.class", "abstract"}},
                  pairedChannelMap(pairs.size())});
    for (size_t i = 0; i < pairs.size(); ++i) {
        const PairedSink& pair = pairs[i];
        if (!safeText(pair.name, false) || !safeText(pair.description, true)) {
            throw std::invalid_argument("paired sink name or description has unsafe characters");
        }
        pactl(
            {"load-module", "module-remap-sink", "sink_name=" + pair.name, "master=" + room,
             "channels=2",
             "master_channel_map=aux" + std::to_string(2 * i) + ",aux" + std::to_string(2 * i + 1),
             "channel_map=front-left,front-right", "remix=no",
             "sink_properties=\"device.description='" + pair.description +
                 "' device.class=sound\""});
    }
}

std::string PrivatePulseServer::defaultSinkName() const {
    std::string name = pactl({"get-default-sink"});
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return name;
}

// ---- players ----

PrivatePulseServer::Player::~Player() {
    if (process_) process_->terminate(5.0);
    if (writer_.joinable()) writer_.join();
}

bool PrivatePulseServer::Player::wait(double timeoutSec) {
    if (writer_.joinable()) writer_.join();
    const auto status = process_->waitFor(timeoutSec);
    return status && status->success();
}

std::unique_ptr<PrivatePulseServer::Player> PrivatePulseServer::play(
    const std::string& sink, const std::vector<float>& interleaved, uint32_t rateHz,
    uint32_t channels, int bufferMs,
    const std::vector<std::pair<std::string, std::string>>& streamProperties) const {
    std::vector<std::string> arguments = {"--playback",
                                          "--device=" + sink,
                                          "--format=float32le",
                                          "--rate=" + std::to_string(rateHz),
                                          "--channels=" + std::to_string(channels),
                                          "--latency-msec=" + std::to_string(bufferMs),
                                          "--client-name=test-player"};
    for (const auto& [key, value] : streamProperties) {
        arguments.push_back("--property=" + key + "=" + value);
    }
    SpawnOptions launch = clientLaunch("pacat", std::move(arguments));
    launch.stdinMode = Stdio::pipe;
    auto player = std::unique_ptr<Player>(new Player());
    player->process_ = std::make_unique<ChildProcess>(ChildProcess::spawn(launch));
    // The writer owns the pipe: pacat reads the end of the samples when it is done.
    player->writer_ = std::thread([fd = player->process_->takeStdin(), samples = interleaved] {
        writeFully(fd.get(), samples.data(), samples.size() * sizeof(float));
    });
    return player;
}

// ---- recorders ----

struct PrivatePulseServer::Recorder::Inside {
    std::unique_ptr<ChildProcess> process;
    std::thread reader;
    mutable std::mutex mutex;
    std::string bytes;
    uint32_t channels = 1;
};

PrivatePulseServer::Recorder::~Recorder() {
    stop();
}

size_t PrivatePulseServer::Recorder::framesSoFar() const {
    std::lock_guard lock(inside_->mutex);
    return inside_->bytes.size() / (sizeof(float) * inside_->channels);
}

float PrivatePulseServer::Recorder::peakSince(size_t frame) const {
    std::lock_guard lock(inside_->mutex);
    const size_t count = inside_->bytes.size() / sizeof(float);
    float peak = 0;
    for (size_t i = frame * inside_->channels; i < count; ++i) {
        float v = 0;
        std::memcpy(&v, inside_->bytes.data() + i * sizeof(float), sizeof v);
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

std::vector<float> PrivatePulseServer::Recorder::stop() {
    if (inside_->process) inside_->process->terminate(5.0);
    if (inside_->reader.joinable()) inside_->reader.join();
    std::lock_guard lock(inside_->mutex);
    std::vector<float> samples(inside_->bytes.size() / sizeof(float));
    std::memcpy(samples.data(), inside_->bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::unique_ptr<PrivatePulseServer::Recorder> PrivatePulseServer::record(
    const std::string& source, uint32_t rateHz, uint32_t channels, const std::string& channelMap,
    int bufferMs) const {
    std::vector<std::string> arguments{"--record",
                                       "--device=" + source,
                                       "--format=float32le",
                                       "--rate=" + std::to_string(rateHz),
                                       "--channels=" + std::to_string(channels),
                                       "--latency-msec=" + std::to_string(bufferMs),
                                       "--client-name=test-recorder"};
    if (!channelMap.empty()) arguments.push_back("--channel-map=" + channelMap);
    SpawnOptions launch = clientLaunch("pacat", std::move(arguments));
    launch.stdoutMode = Stdio::pipe;
    auto recorder = std::unique_ptr<Recorder>(new Recorder());
    recorder->inside_ = std::make_unique<Recorder::Inside>();
    Recorder::Inside& inside = *recorder->inside_;
    inside.channels = channels;
    inside.process = std::make_unique<ChildProcess>(ChildProcess::spawn(launch));
    inside.reader = std::thread([&inside] {
        char buffer[8192];
        for (;;) {
            const ssize_t n = read(inside.process->stdoutFd(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            std::lock_guard lock(inside.mutex);
            inside.bytes.append(buffer, static_cast<size_t>(n));
        }
    });
    return recorder;
}

}  // namespace ondrel::testkit
