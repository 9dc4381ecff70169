#pragma once
// A private PulseAudio daemon for integration tests: started as a child of the test process in
// a short private folder under /tmp, with null sinks only (no hardware, D-Bus or X11), the
// sinks warmed by low-latency recorders so that sound flows without the idle sinks' two-second
// blocks, and stopped by its pid at the end. Several test processes can each run their own.
//
// With `pipewire` set, the same server is PipeWire's instead: a private session bus, PipeWire,
// WirePlumber and pipewire-pulse in the folder, the null sinks loaded through pactl once the
// session manager is up (PipeWire's null sinks need no warming).
//
// Starting it sets PULSE_SERVER in this process (restored when it stops), so clients that use
// the default server reach it. Construct it before starting other threads.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process/child_process.h"

namespace ondrel::testkit {

class LoggedChild;

struct NullSinkSpec {
    std::string name;
    std::string description;
    uint32_t rateHz = 48000;  // 0: the server's (PipeWire's then follows the graph's rate)
    uint32_t channels = 2;
    // sink_properties; values may hold letters, digits, spaces and . _ - only.
    std::vector<std::pair<std::string, std::string>> properties{};
    // Channel positions ("aux0,aux1,..."); empty: the server's default for the count.
    std::string channelMap = {};
};

class PrivatePulseServer {
  public:
    // The standard sinks.
    static constexpr const char* kDriverSink = "Ondrel";         // capture driver, 48 kHz
    static constexpr const char* kUsbSink = "usb_headphones";    // USB headphones, 44.1 kHz
    static constexpr const char* kBluetoothSink = "bt_speaker";  // Bluetooth speaker, 48 kHz

    struct Options {
        std::vector<NullSinkSpec> sinks = standardSinks();
        std::string defaultSink = kBluetoothSink;
        bool warmSinks = true;
        // Loads module-stream-restore, which remembers stream volumes by restore key (its
        // database lives in the private folder).
        bool streamRestore = false;
        bool pipewire = false;  // PipeWire's server in place of PulseAudio (no stream restore)
    };
    static std::vector<NullSinkSpec> standardSinks();
    // The capture driver as the installer makes it (on PipeWire its monitor carries the sound
    // before its volume).
    static NullSinkSpec driverSink();
    // True when the daemon and its command-line clients are installed.
    static bool available();
    static bool pipewireAvailable();

    PrivatePulseServer();
    // Starts the daemon and waits until it accepts clients; throws std::runtime_error (with
    // the daemon's log) when it does not.
    explicit PrivatePulseServer(Options options);
    ~PrivatePulseServer();  // stops every child by pid and removes the folder
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    const std::string& serverAddress() const { return address_; }  // "unix:/tmp/pa.xxxxxx/native"
    const std::string& directory() const { return dir_; }
    pid_t pid() const;
    // Every process of the server: the daemon, or PipeWire's whole stack.
    std::vector<pid_t> pids() const;
    bool isPipeWire() const { return pipewire_; }
    // The sink_properties entry that sets a remap sink's rate: PipeWire's PulseAudio server
    // ignores the module's `rate=` and takes `audio.rate` from the properties ("" on PulseAudio).
    std::string remapRateProperty(uint32_t rateHz) const;
    // What the daemon wrote so far.
    std::string log() const;

    // Stops the daemon and starts it again on the same socket with the same sinks (clients see
    // the server go away and come back).
    void restart();
    // Ends the daemon (every process of PipeWire's) at once with SIGKILL, as a crash does;
    // restart() brings it back.
    void kill();
    // Holds PipeWire's session manager still until the hold ends, as a machine too busy to run
    // it does: what it answers (stream memory, links, restored volumes) waits, the server and
    // its clients go on. Nothing is held on PulseAudio.
    class SessionManagerHold {
      public:
        explicit SessionManagerHold(pid_t pid);
        ~SessionManagerHold();
        SessionManagerHold(const SessionManagerHold&) = delete;
        SessionManagerHold& operator=(const SessionManagerHold&) = delete;

      private:
        pid_t pid_;
    };
    SessionManagerHold holdSessionManager() const;
    // Runs another of the server's command-line tools (pw-metadata, ...) against it; returns its
    // output, throws when it fails.
    std::string command(const std::string& program, const std::vector<std::string>& args) const;

    // Runs pactl against this daemon; returns its output, throws when it fails.
    std::string pactl(const std::vector<std::string>& args) const;
    // Loads a null sink now; returns its module index for unloadModule.
    uint32_t loadNullSink(const NullSinkSpec& sink);
    // Warms sinks loaded later as the standard ones are (nothing to do on PipeWire).
    void warm(const std::vector<std::string>& sinks);
    void unloadModule(uint32_t module);
    // One null sink named `room` with two channels for each pair and a stereo remap sink over
    // each pair of its channels, in order: a recorder of "<room>.monitor" with the channel map
    // `pairedChannelMap(n)` hears every pair on one clock, pair i on channels 2i and 2i + 1.
    // Names and descriptions as for null sinks.
    struct PairedSink {
        std::string name;
        std::string description;
    };
    void loadPairedSinks(const std::string& room, uint32_t rateHz,
                         const std::vector<PairedSink>& pairs);
    static std::string pairedChannelMap(size_t pairs);  // "aux0,aux1,…"
    std::string defaultSinkName() const;

    // Another client playing into a sink: interleaved float samples through pacat, in the
    // background. Waiting ends when everything was played.
    class Player {
      public:
        ~Player();
        // Waits up to `timeoutSec` for the player to finish; true when it did.
        bool wait(double timeoutSec);
        // True once pacat has ended, however it ended (at once: a connection refused).
        bool ended() const { return process_->tryWait().has_value(); }

      private:
        friend class PrivatePulseServer;
        std::unique_ptr<ChildProcess> process_;
        std::thread writer_;
    };
    // `bufferMs` is the player's own buffer: a long one keeps the sound free of gaps while
    // the machine is busy. `streamProperties` are set on the stream (application.id,
    // media.role, ...); values are passed to pacat's --property as they stand.
    std::unique_ptr<Player> play(
        const std::string& sink, const std::vector<float>& interleaved, uint32_t rateHz,
        uint32_t channels, int bufferMs = 50,
        const std::vector<std::pair<std::string, std::string>>& streamProperties = {}) const;

    // Another client recording a source (a sink's monitor is "<sink>.monitor") as float
    // samples at the given rate, until stopped. A `channelMap` ("aux0,aux1,...") records the
    // source's channels by position, unmixed. `bufferMs` is the recorder's fragment: a meter's
    // 10 ms makes the server run the source's sink in small blocks.
    class Recorder {
      public:
        ~Recorder();
        // Stops recording and returns the interleaved samples.
        std::vector<float> stop();
        size_t framesSoFar() const;
        // The largest magnitude recorded from frame `frame` on, while recording.
        float peakSince(size_t frame) const;

      private:
        friend class PrivatePulseServer;
        struct Inside;
        std::unique_ptr<Inside> inside_;
    };
    std::unique_ptr<Recorder> record(const std::string& source, uint32_t rateHz, uint32_t channels,
                                     const std::string& channelMap = {}, int bufferMs = 20) const;

  private:
    void startDaemon();
    void startPipeWire();
    SpawnOptions clientLaunch(std::string program, std::vector<std::string> arguments) const;
    void shutDown();

    std::string dir_;
    std::string address_;
    std::unique_ptr<LoggedChild> daemon_;
    bool pipewire_ = false;
    std::vector<NullSinkSpec> sinks_;  // PipeWire's: loaded at each start
    std::string defaultSink_;
    std::vector<std::unique_ptr<LoggedChild>> stack_;  // PipeWire's: bus, server, session manager
    pid_t sessionManager_ = 0;
    std::vector<std::unique_ptr<ChildProcess>> warmers_;
    std::vector<std::string> warmSinks_;
    bool hadPulseServer_ = false;
    std::string previousPulseServer_;
};

}  // namespace ondrel::testkit
