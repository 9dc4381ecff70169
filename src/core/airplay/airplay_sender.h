#pragma once
// One AirPlay output. The sender does not speak AirPlay itself: it runs one process of the
// outside AirPlay tool for its receiver, feeds it 16-bit stereo PCM at 44.1 kHz on its standard
// input, sends it the start time, track information and stop through a named pipe, and turns
// the tool's status lines into Status values and a stream latency.
//
// Threads: the owner makes, starts, feeds (send), stops and destroys the sender on the main
// thread, where onStatus and onLatency are called too. The tool's output is read on the
// sender's I/O thread, the audio is rendered and written on the "AirPlayPump" thread, and
// command-pipe lines are written on the command writer's thread, so the main thread never
// waits on the tool except in stop() (at most about 1 s).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/airplay/airplay_metadata.h"
#include "core/airplay/airplay_receiver.h"
#include "core/airplay/airplay_status.h"
#include "core/airplay/tool_process.h"
#include "core/netout/network_pump.h"
#include "core/settings/airplay_credential.h"
#include "platform/bonjour/local_network.h"
#include "platform/clock/clock.h"
#include "platform/process/named_pipe.h"

namespace ondrel {

class AirPlaySender {
  public:
    using Status = AirPlayStatus;
    using Metadata = AirPlayMetadata;
    // Fills `frames` interleaved stereo frames (2 floats each) at `into`. Called on the pump
    // thread; the owner passes a render of the engine's slot through its EnginePullGate.
    using Render = NetworkRender;

    static constexpr const char* ptp = "ptp";
    static constexpr const char* ntp = "ntp";
    static constexpr const char* nativeRoute = "airplay2";
    static constexpr const char* compatRoute = "airplay2-compat";
    static constexpr int streamSampleRate = 44100;
    static constexpr uint32_t blockFrames = 441;  // 10 ms
    static constexpr double startDelayMs = 350;
    static constexpr double forcedStartSeconds = 6.0;

    // What tests replace; every member left empty takes the system's own.
    struct Options {
        Clock* pumpClock = nullptr;  // paces the pump; clock() when null
        std::function<std::optional<std::string>(const std::string& host)> localAddress;
        std::function<bool()> sharedClockRunning;         // AirPlayClock::shared().isRunning()
        std::optional<std::filesystem::path> pipeFolder;  // privateRuntimeDir()
        std::function<double()> unixMs;                   // the wall clock in Unix ms
    };

    AirPlaySender(std::filesystem::path binaryURL, AirPlayReceiver receiver,
                  std::optional<AirPlayCredential> credential, std::optional<std::string> password,
                  std::string deviceID, std::string timing, std::string route, Render render);
    AirPlaySender(std::filesystem::path binaryURL, AirPlayReceiver receiver,
                  std::optional<AirPlayCredential> credential, std::optional<std::string> password,
                  std::string deviceID, std::string timing, std::string route, Render render,
                  Options options);
    // Ends whatever start() made, as stop() does but without reporting.
    ~AirPlaySender();
    AirPlaySender(const AirPlaySender&) = delete;
    AirPlaySender& operator=(const AirPlaySender&) = delete;

    // Set before start().
    std::function<void(const Status&)> onStatus;
    std::function<void(double latencyMs)> onLatency;

    // Launches the tool once; a second call, or a call after the sender ended, does nothing.
    void start();
    // Ends the stream: stops the pump, closes the tool's input, sends "ACTION=STOP", waits up
    // to 1 s for the tool to exit (then SIGTERM), removes the command pipe, reports `stopped`.
    void stop();
    // Records the track and, once the stream has started, passes it to the tool.
    void send(const Metadata& metadata);

    const AirPlayReceiver& receiver() const { return receiver_; }

    // --- class operations ---------------------------------------------------------------

    // The value of "name=value" among the space-separated pieces of `line`.
    static std::optional<std::string> field(std::string_view name, std::string_view line);
    // The stream's shift in ms from a "[STATUS] REANCHOR" line's frames and rate.
    static std::optional<double> reanchorShiftMs(std::string_view line);
    // A number as the tool writes it: the whole text, finite; else nothing.
    static std::optional<double> number(std::string_view text);

    static bool isAppleModel(const AirPlayReceiver& receiver);
    static bool wantsPIN(const AirPlayReceiver& receiver);
    static bool leadsOwnGroup(const AirPlayReceiver& receiver);
    static bool followsReceiverClock(const AirPlayReceiver& receiver);
    // Names of interfaces that share one network (such as Wi-Fi and Ethernet on one LAN).
    static std::vector<std::string> conflictingInterfaces();
    static std::vector<std::string> conflictingInterfaces(
        const std::vector<InterfaceAddress>& addresses);

  private:
    std::vector<std::string> arguments(const std::string& pipePath) const;
    std::map<std::string, std::string> environmentOverrides() const;

    void interpret(const std::string& line);
    void interpretClockReady(const std::string& line);
    void refuse(Status::Kind kind);
    void onToolExit(const ExitStatus& status);
    void maybeStart(bool force);
    void armStartDeadline();
    void cancelStartDeadline();
    void startPump();
    bool feed(const NetworkPump::Block& block);
    void joinPump();
    void publishLatency();
    void report(const Status& status);
    void shutDown(bool reportStopped);
    void echo(std::string_view text) const;
    double nowUnixMs() const;

    const std::filesystem::path binaryURL_;
    const AirPlayReceiver receiver_;
    const std::optional<AirPlayCredential> credential_;
    const std::optional<std::string> password_;
    const std::string deviceID_;
    const std::string timing_;
    const std::string route_;
    const Render render_;
    const Options options_;

    // Posted work holds this weakly: the sender is destroyed on the main thread, where the
    // posted work runs, so a live token means a live sender.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    bool launched_ = false;  // main thread
    std::atomic<bool> running_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> outputEnded_{false};  // a clock refusal: nothing more is read
    std::atomic<uint64_t> deadlineGeneration_{0};

    // Guards the start decision, lastMeta_ and the writer, so the start lines always precede
    // any track information in the command pipe. Taken before stateMutex_, never after it.
    std::mutex commandMutex_;
    std::optional<Metadata> lastMeta_;
    std::unique_ptr<CommandPipeWriter> writer_;

    mutable std::mutex stateMutex_;
    bool connected_ = false;
    std::optional<std::string> effectiveTiming_;
    bool clockReady_ = false;
    std::optional<double> startUnixMs_;
    std::optional<double> firstWriteUnixMs_;
    std::optional<double> leadMs_;
    double reanchorShiftMs_ = 0;
    std::optional<double> reportedLatencyMs_;
    bool sawAuthRefusal_ = false;

    NamedPipe pipe_;  // main thread
    std::unique_ptr<ToolProcess> tool_;
    ToolInput input_;  // the pump's, until the pump has ended

    std::mutex pumpMutex_;
    std::unique_ptr<NetworkPump> pump_;
    bool firstWritten_ = false;  // the pump's
};

}  // namespace ondrel
