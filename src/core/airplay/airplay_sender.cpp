#include "core/airplay/airplay_sender.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/airplay/airplay_clock.h"
#include "core/airplay/airplay_debug.h"
#include "core/airplay/tool_output.h"
#include "core/netout/network_identity.h"
#include "platform/crypto/uuid_text.h"
#include "platform/dispatch/dispatch.h"
#include "platform/process/process_error.h"
#include "platform/process/runtime_dir.h"
#include "platform/process/signals.h"

namespace ondrel {

namespace {

double systemUnixMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string decimal(double value) {
    // Truncated toward zero, as the tool reads a whole number.
    return std::to_string(static_cast<long long>(std::trunc(value)));
}

}  // namespace

AirPlaySender::AirPlaySender(std::filesystem::path binaryURL, AirPlayReceiver receiver,
                             std::optional<AirPlayCredential> credential,
                             std::optional<std::string> password, std::string deviceID,
                             std::string timing, std::string route, Render render)
    : AirPlaySender(std::move(binaryURL), std::move(receiver), std::move(credential),
                    std::move(password), std::move(deviceID), std::move(timing), std::move(route),
                    std::move(render), Options{}) {}

AirPlaySender::AirPlaySender(std::filesystem::path binaryURL, AirPlayReceiver receiver,
                             std::optional<AirPlayCredential> credential,
                             std::optional<std::string> password, std::string deviceID,
                             std::string timing, std::string route, Render render, Options options)
    : binaryURL_(std::move(binaryURL)),
      receiver_(std::move(receiver)),
      credential_(std::move(credential)),
      password_(std::move(password)),
      deviceID_(std::move(deviceID)),
      timing_(std::move(timing)),
      route_(std::move(route)),
      render_(std::move(render)),
      options_(std::move(options)) {}

AirPlaySender::~AirPlaySender() {
    shutDown(false);
    tool_.reset();
}

double AirPlaySender::nowUnixMs() const {
    return options_.unixMs ? options_.unixMs() : systemUnixMs();
}

// --- start ---------------------------------------------------------------------------------

std::vector<std::string> AirPlaySender::arguments(const std::string& pipePath) const {
    std::vector<std::string> args = {
        "--protocol",   route_,
        "--name",       networkSenderName(),
        "--port",       std::to_string(receiver_.port),
        "--samplerate", "44100",
        "--bitdepth",   "16",
        "--channels",   "2",
        "--latency",    "350",
        "--cmdpipe",    pipePath,
        "--timing",     timing_,
        "--dacp",       credential_ ? credential_->dacp : deviceID_,
    };
    const bool sharedClock = options_.sharedClockRunning ? options_.sharedClockRunning()
                                                         : AirPlayClock::shared().isRunning();
    if (timing_ == ptp && sharedClock) args.push_back("--ptp-shared");
    if (credential_ && route_ == nativeRoute) {
        args.push_back("--auth");
        args.push_back(credential_->creds);
    }
    if (password_ && !password_->empty()) {
        args.push_back("--password");
        args.push_back(*password_);
    }
    const auto local = options_.localAddress ? options_.localAddress(*receiver_.host)
                                             : localAddressToward(*receiver_.host);
    if (local) {
        args.insert(args.end(), {"--if", *local, "--publish-ip", *local});
    }
    args.push_back(*receiver_.host);
    return args;
}

std::map<std::string, std::string> AirPlaySender::environmentOverrides() const {
    std::map<std::string, std::string> overrides = {{"SKERRIN_SETUP_TIMEOUT_MS", "20000"}};
    // A value the user set, whatever it is, is passed on untouched.
    if (!std::getenv("SKERRIN_PTP_FOLLOW") && followsReceiverClock(receiver_)) {
        overrides["SKERRIN_PTP_FOLLOW"] = "1";
    }
    return overrides;
}

void AirPlaySender::start() {
    if (launched_ || running_) return;
    launched_ = true;
    if (!receiver_.host) {
        report(Status::failed("unresolved host"));
        return;
    }

    // The command pipe lives in our private runtime folder; a pipe that cannot be made is a
    // failure, not something to launch the tool without.
    try {
        const std::string name = "ondrel-ap-" + randomUUIDText() + ".fifo";
        pipe_ =
            options_.pipeFolder ? makeNamedPipeIn(*options_.pipeFolder, name) : makeNamedPipe(name);
    } catch (const std::exception& error) {
        report(Status::failed(std::string("cannot make command pipe: ") + error.what()));
        return;
    }
    UniqueFd pipeFd;
    try {
        pipeFd = pipe_.openReadWrite(true);
    } catch (const ProcessError&) {
        // The tool still runs; it only gets no commands.
    }

    SpawnOptions spawn;
    spawn.executable = binaryURL_.string();
    spawn.arguments = arguments(pipe_.path().string());
    spawn.environmentOverrides = environmentOverrides();
    if (airplayDebug()) {
        echo("[airplay] launching " + describeArguments(spawn.arguments) + "\n");
    }
    try {
        tool_ = std::make_unique<ToolProcess>(spawn, false);
    } catch (const ProcessError& error) {
        std::string why = error.error() != 0 ? std::strerror(error.error()) : error.what();
        report(Status::failed("cannot launch sender: " + why));
        pipe_.remove();
        return;
    }
    input_ = ToolInput(tool_->takeStdin());
    if (pipeFd) writer_ = std::make_unique<CommandPipeWriter>(std::move(pipeFd));

    // Running first, then reading: a tool that dies at once is still heard of.
    running_ = true;
    report(Status::of(Status::Kind::connecting));
    tool_->startReading([this](ToolStream, const std::string& line) { interpret(line); },
                        [this](const ExitStatus& status) { onToolExit(status); });
}

void AirPlaySender::onToolExit(const ExitStatus& status) {
    if (!running_.exchange(false)) return;  // stopped, or a refusal ended it
    const int code = status.exited ? status.code : status.signal;
    if (status.success()) {
        report(Status::of(Status::Kind::stopped));
    } else {
        report(Status::failed("sender exited (" + std::to_string(code) + ")"));
    }
}

// --- the tool's output -----------------------------------------------------------------

void AirPlaySender::echo(std::string_view text) const {
    std::vector<std::string> secrets;
    if (password_) secrets.push_back(*password_);
    if (credential_) secrets.push_back(credential_->creds);
    writeAirPlayDebug(redactSecrets(text, secrets));
}

void AirPlaySender::refuse(Status::Kind kind) {
    {
        std::lock_guard lock(stateMutex_);
        sawAuthRefusal_ = true;
    }
    running_ = false;
    report(Status::of(kind));
}

void AirPlaySender::interpret(const std::string& line) {
    if (airplayDebug()) echo(line + "\n");
    if (outputEnded_) return;
    const auto has = [&](std::string_view text) { return line.find(text) != std::string::npos; };

    if (has("code=auth_failed")) return refuse(Status::Kind::passwordRequired);
    if (has("http=403")) return refuse(Status::Kind::forbidden);
    if (has("code=auth_required")) return refuse(Status::Kind::authRequired);
    if (has("code=connect_failed") && has("http=400")) return refuse(Status::Kind::needsApproval);

    if (line.starts_with("[STATUS] route")) {
        if (auto timing = field("timing", line)) {
            std::lock_guard lock(stateMutex_);
            effectiveTiming_ = *timing;
        }
        return;
    }
    if (line.starts_with("[STATUS] latency")) {
        if (const auto value = statusLeadMs(line)) {
            std::lock_guard lock(stateMutex_);
            leadMs_ = *value;
        }
        return;
    }
    if (line.starts_with("[STATUS] clock_ready")) return interpretClockReady(line);
    if (has("[STATUS] connected")) {
        {
            std::lock_guard lock(stateMutex_);
            connected_ = true;
        }
        maybeStart(false);
        if (!started_) armStartDeadline();
        return;
    }
    if (line.starts_with("[STATUS] started")) {
        {
            std::lock_guard lock(stateMutex_);
            reanchorShiftMs_ = 0;
            if (const auto value = statusStartUnixMs(line)) startUnixMs_ = *value;
        }
        report(Status::of(Status::Kind::streaming));
        publishLatency();
        return;
    }
    if (line.starts_with("[STATUS] REANCHOR")) {
        if (const auto shift = reanchorShiftMs(line)) {
            {
                std::lock_guard lock(stateMutex_);
                reanchorShiftMs_ = *shift;
            }
            publishLatency();
        }
        return;
    }
    if (has("[ERROR]") || has("[STATUS] error")) {
        bool refused;
        {
            std::lock_guard lock(stateMutex_);
            refused = sawAuthRefusal_;
        }
        if (!refused) report(Status::failed(line));
    }
}

void AirPlaySender::interpretClockReady(const std::string& line) {
    std::optional<std::string> timing;
    {
        std::lock_guard lock(stateMutex_);
        if (auto mode = field("mode", line)) effectiveTiming_ = *mode;
        timing = effectiveTiming_;
    }
    if (timing_ == ptp && timing == ntp && running_.exchange(false)) {
        // The tool's later output no longer matters: the owner stops this sender.
        outputEnded_ = true;
        report(Status::of(Status::Kind::clockUnshared));
        return;
    }
    const auto state = field("state", line);
    if (state == "ready") {
        {
            std::lock_guard lock(stateMutex_);
            clockReady_ = true;
        }
        maybeStart(false);
    } else if (state == "stalled" && !started_ && timing == ptp) {
        cancelStartDeadline();
        report(Status::of(Status::Kind::clockStalled));
    }
}

// --- starting the stream -----------------------------------------------------------------

void AirPlaySender::armStartDeadline() {
    const uint64_t generation = ++deadlineGeneration_;
    mainQueue().asyncAfter(forcedStartSeconds,
                           [this, weak = std::weak_ptr<int>(alive_), generation] {
                               if (!weak.lock() || deadlineGeneration_ != generation) return;
                               maybeStart(true);
                           });
}

void AirPlaySender::cancelStartDeadline() {
    ++deadlineGeneration_;
}

void AirPlaySender::maybeStart(bool force) {
    bool onNTP;
    {
        std::lock_guard lock(stateMutex_);
        if (!connected_ || !running_) return;
        onNTP = effectiveTiming_ == ntp;
        if (!onNTP && !clockReady_ && !force) return;
    }
    {
        std::lock_guard command(commandMutex_);
        if (!running_ || started_.exchange(true)) return;
        cancelStartDeadline();
        double startMs = 0;
        if (!onNTP) {
            startMs = nowUnixMs() + startDelayMs;
            std::lock_guard lock(stateMutex_);
            startUnixMs_ = startMs;
        }
        const std::string title = lastMeta_ ? onePipeLine(lastMeta_->title) : "Ondrel";
        std::string text =
            "TITLE=" + title + "\nSTART_UNIX_MS=" + decimal(startMs) + "\nACTION=START\n";
        // The track follows the start command in the same write, so nothing can come between.
        if (lastMeta_) text += lastMeta_->pipeLines();
        if (writer_) writer_->enqueue(std::move(text));
    }
    startPump();
}

void AirPlaySender::send(const Metadata& metadata) {
    std::lock_guard command(commandMutex_);
    lastMeta_ = metadata;
    if (!running_ || !started_ || !writer_) return;
    writer_->enqueue(metadata.pipeLines());
}

// --- the pump ------------------------------------------------------------------------------

void AirPlaySender::startPump() {
    std::lock_guard lock(pumpMutex_);
    if (!running_ || pump_) return;
    NetworkPump::Options options;
    options.threadName = "AirPlayPump";
    options.sampleRate = streamSampleRate;
    options.blockFrames = blockFrames;
    options.clock = options_.pumpClock;
    if (airplayDebug()) {
        options.trace = [](double rms) {
            char line[64];
            std::snprintf(line, sizeof line, "[pump] rms=%.4f\n", rms);
            writeAirPlayDebug(line);
        };
    }
    pump_ = std::make_unique<NetworkPump>(
        std::move(options), render_,
        [this](const NetworkPump::Block& block) { return feed(block); });
    pump_->start();
}

void AirPlaySender::joinPump() {
    std::lock_guard lock(pumpMutex_);
    if (pump_) pump_->stop();
}

bool AirPlaySender::feed(const NetworkPump::Block& block) {
    if (!firstWritten_) {
        firstWritten_ = true;
        {
            std::lock_guard lock(stateMutex_);
            firstWriteUnixMs_ = nowUnixMs();
        }
        publishLatency();
    }
    const auto keepGoing = [this] { return running_.load(); };
    const ToolInput::Result result = input_.writeAll(block.pcm.data(), block.pcm.size(), keepGoing);
    if (result == ToolInput::Result::closed) {
        if (running_.exchange(false)) report(Status::failed("stream write failed"));
        return false;
    }
    return result != ToolInput::Result::interrupted;
}

// --- latency and statuses ------------------------------------------------------------------

void AirPlaySender::publishLatency() {
    std::lock_guard lock(stateMutex_);
    double base;
    if (effectiveTiming_ == ntp) {
        if (!leadMs_) return;
        base = *leadMs_;
    } else {
        if (!startUnixMs_ || !firstWriteUnixMs_) return;
        base = std::max(0.0, *startUnixMs_ - *firstWriteUnixMs_);
    }
    const double latency = base + reanchorShiftMs_;
    if (reportedLatencyMs_ && std::abs(*reportedLatencyMs_ - latency) < 1.0) return;
    reportedLatencyMs_ = latency;
    mainQueue().async([this, weak = std::weak_ptr<int>(alive_), latency] {
        if (weak.lock() && onLatency) onLatency(latency);
    });
}

void AirPlaySender::report(const Status& status) {
    mainQueue().async([this, weak = std::weak_ptr<int>(alive_), status] {
        if (weak.lock() && onStatus) onStatus(status);
    });
}

// --- stopping ------------------------------------------------------------------------------

void AirPlaySender::stop() {
    shutDown(true);
}

void AirPlaySender::shutDown(bool reportStopped) {
    const bool toolRuns = tool_ && tool_->isRunning();
    if (!running_ && !toolRuns && !pipe_.exists() && !writer_) return;
    running_ = false;
    // The pump notices within one block; once it has ended nobody writes to the tool's input,
    // so closing it cannot pull a descriptor from under a write.
    joinPump();
    input_.close();

    std::unique_ptr<CommandPipeWriter> writer;
    {
        std::lock_guard command(commandMutex_);
        writer = std::move(writer_);
    }
    if (writer) {
        writer->enqueue("ACTION=STOP\n");
        writer->finish(0.25);
    }
    if (tool_ && tool_->isRunning() && !tool_->waitFor(1.0))
        tool_->signal(process_signal::terminate);
    pipe_.remove();
    if (tool_) tool_->stopReading();
    if (reportStopped) report(Status::of(Status::Kind::stopped));
}

std::string describe(const AirPlayStatus& status) {
    switch (status.kind) {
        case AirPlayStatus::Kind::failed:
            return "failed(" + status.text + ")";
        case AirPlayStatus::Kind::connecting:
            return "connecting";
        case AirPlayStatus::Kind::streaming:
            return "streaming";
        case AirPlayStatus::Kind::authRequired:
            return "authRequired";
        case AirPlayStatus::Kind::forbidden:
            return "forbidden";
        case AirPlayStatus::Kind::stopped:
            return "stopped";
        case AirPlayStatus::Kind::clockStalled:
            return "clockStalled";
        case AirPlayStatus::Kind::needsApproval:
            return "needsApproval";
        case AirPlayStatus::Kind::clockUnshared:
            return "clockUnshared";
        case AirPlayStatus::Kind::passwordRequired:
            return "passwordRequired";
    }
    return "unknown";
}

}  // namespace ondrel
