#pragma once
// The inside of PulseAudioSystem: the connection, the cached server state and the objects the
// layer made. Everything here is guarded by the main loop's lock.

#include <pulse/pulseaudio.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_process_info.h"
#include "platform/audio/linux/pipewire_loop.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/audio/linux/pulse_io_proc.h"
#include "platform/audio/linux/pulse_loop.h"
#include "platform/audio/listener_registry.h"

namespace ondrel {

struct PulseSink {
    AudioObjectId id = kAudioObjectUnknown;
    AudioObjectId outputStream = kAudioObjectUnknown;
    AudioObjectId inputStream = kAudioObjectUnknown;  // the capture driver's monitor only
    uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    std::string monitorSource;
    uint32_t rateHz = 0;
    uint32_t channels = 0;
    pa_sample_format_t format = PA_SAMPLE_FLOAT32NE;
    pa_channel_map channelMap{};
    pa_cvolume volume{};
    bool muted = false;
    // Made with "monitor.channel-volumes" false: on PipeWire's server its monitor then carries
    // the sound before the volume, as the capture driver is made there.
    bool monitorVolumesOff = false;
    uint32_t transport = 0;
    bool isDriver = false;
    // A microphone: a source that is no sink's monitor. It has an input stream only, and
    // records from `monitorSource`, its own name.
    bool isSource = false;
};

// One playback stream (sink-input) as a process object.
struct PulseProcess {
    AudioObjectId id = kAudioObjectUnknown;
    AudioProcessInfo info;  // info.serverIndex is the sink-input index
    pa_cvolume volume{};
    pa_channel_map channelMap{};
    uint64_t reports = 0;  // how many of the server's reports of the stream have arrived
    uint64_t changes = 0;  // how many of its change events have arrived
    bool started = false;  // reported uncorked at least once
};

struct PulseAggregate {
    AudioObjectId id = kAudioObjectUnknown;
    AudioObjectId inputStream = kAudioObjectUnknown;
    AggregateDescription description;
    AudioObjectId tap = kAudioObjectUnknown;
};

// Holds the main loop's lock for a scope, unless the caller is the loop's own thread (which
// already holds it while it runs callbacks).
class PulseLock {
  public:
    explicit PulseLock(PulseLoop* mainloop) : mainloop_(mainloop->inThread() ? nullptr : mainloop) {
        if (mainloop_) mainloop_->lock();
    }
    ~PulseLock() {
        if (mainloop_) mainloop_->unlock();
    }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;
    // False on the loop's own thread, where nothing may wait for the server.
    bool canWait() const { return mainloop_ != nullptr; }

  private:
    PulseLoop* mainloop_;
};

// Where a server operation's success callback leaves its answer.
struct PulseOperationResult {
    PulseLoop* mainloop = nullptr;
    int ok = 0;
    static void onSuccess(pa_context* context, int success, void* self);
};

struct PulseAudioSystem::Impl {
    explicit Impl(Options opts);
    ~Impl();

    Options options;
    // Below the sound server's own threads where they have real time (PulseAudio's are at 5
    // unless set otherwise), above the network outputs' pumps (3), whose receivers buffer more.
    static constexpr int32_t kLoopPriority = 4;
    PulseLoop loop{"ondrel-audio", kLoopPriority};
    PulseLoop* mainloop = &loop;
    pa_context* context = nullptr;
    bool ready = false;  // the context is ready and the first listing has arrived
    // The server is PipeWire's: its playback reports move in whole quanta.
    bool quantumReports = false;
    // PipeWire's graph rate (its PulseAudio server's default rate): what every stream there is
    // converted to or from.
    uint32_t graphRateHz = 0;
    int pendingLoads = 0;  // answers still missing for the first listing
    bool shuttingDown = false;
    pa_time_event* reconnectTimer = nullptr;
    std::shared_ptr<ListenerRegistry> listeners = ListenerRegistry::create();

    std::vector<PulseSink> sinks;         // in the order the server made them known
    std::vector<PulseProcess> processes;  // playback streams, in the order they became known
    std::string defaultSinkName;
    std::vector<PulseSink> sources;  // microphones (pulse_sources.cpp), not listed in 'dev#'
    std::string defaultSourceName;
    AudioObjectId shownDefaultInput = kAudioObjectUnknown;  // last 'dIn ' listeners heard of
    // A default sink we set that the server has not confirmed yet (PipeWire applies it a few
    // milliseconds later and may report the old one meanwhile); empty when none.
    std::string pendingDefaultSink;
    pa_time_event* pendingDefaultTimer = nullptr;
    pa_context* defaultsProbe = nullptr;
    pa_time_event* defaultsProbeTimer = nullptr;
    int defaultProbes = 0;           // since the defaults were last known
    bool placeholdersNamed = false;  // by this connection's last answer, no probe's since
    // Playback streams to ask the server about again, some time after a volume write.
    struct VolumeRecheck {
        Impl* impl;
        uint32_t serverIndex;
        pa_time_event* timer;
    };
    std::list<VolumeRecheck> volumeRechecks;
    AudioObjectId shownDefault = kAudioObjectUnknown;  // last 'dOut' listeners heard of
    AudioObjectId shownSystem = kAudioObjectUnknown;
    AudioObjectId systemOutput = kAudioObjectUnknown;
    bool systemOutputWritten = false;
    std::map<AudioObjectId, TapDescription> taps;
    std::map<AudioObjectId, PulseAggregate> aggregates;
    // On a PipeWire server: the native connection the IO procs' streams use, made at the first
    // start (null: none yet, or the server is not PipeWire's).
    std::unique_ptr<PipeWireLoop> pipewire;
    // Broken connections that streams were made on, kept until those streams are gone.
    std::vector<std::unique_ptr<PipeWireLoop>> retiredPipewire;
    std::map<IOProcId, std::unique_ptr<PulseIOProc>> procs;
    // By sink name: the rate (against the nominal one) its last output stream's report line
    // settled on, to start the next stream on it from (the sink's clock has not changed).
    std::map<std::string, double> settledRates;
    PulsePump pump;                  // serves every started output
    AudioObjectId nextObjectId = 2;  // 1 is the system object
    IOProcId nextProcId = 1;

    // ---- connection (pulse_connection.cpp) ----
    void connect();
    void scheduleReconnect();
    void forgetServer();
    void onContextState();
    void onSubscription(pa_subscription_event_type_t type, uint32_t index);
    void onSinkInfo(const pa_sink_info& info);
    void onSinkRemoved(uint32_t index);
    // The capture driver is the sink of the driver's name or, when there is none, the sink the
    // server named after it (PulseAudio puts '_' for a space): only that sink has an input
    // stream and is shown under the driver's name.
    void markDriver();
    void onSinkInputInfo(const pa_sink_input_info& info);
    void onSinkInputRemoved(uint32_t index);
    // PipeWire acknowledges a stream volume before it applies it, and its session manager can
    // set the stream back before the server has reported the write: the server then reports
    // nothing, and our state would keep the write. So the stream is asked for again a few times
    // in the seconds after its latest write.
    void recheckVolumeLater(uint32_t serverIndex);
    // ---- defaults (pulse_defaults.cpp) ----
    void onServerInfo(const pa_server_info& info, bool fromProbe = false);
    void takeDefaults(const std::string& sink, const std::string& source, bool fromProbe);
    void requestServerInfo();
    // The server named placeholders for its defaults to this connection while it has devices
    // (PipeWire's server can do so to one client for good): a second connection reads the
    // real names.
    bool defaultsMissing() const;
    void probeDefaultsIfMissing();
    void scheduleDefaultsProbe(pa_usec_t afterUsec);
    void startDefaultsProbe();
    void onDefaultsProbeState(pa_context* probe);
    void releaseDefaultsProbe();
    void onSourceInfo(const pa_source_info& info);
    void onSourceRemoved(uint32_t index);
    void forgetSources();
    void noteDefaultInput();
    // Shows `name` as the default at once and holds it against older reports for a moment.
    void expectDefaultSink(const std::string& name);
    void noteDefaultOutput();
    // One answer of the first listing arrived; the last one makes the connection ready.
    void finishInitialLoad();
    // The frames of the running taps of the sink with this server index wait until its state
    // is read again (releaseTaps); false when no tap hears it.
    bool holdTaps(uint32_t index);
    void releaseTaps(const PulseSink& sink);
    // The recordings of `sink` that need it take its new volume: a tap undoes it where the
    // monitor carries it (from the frame where the sound changes, or `atOnce`), the sink's own
    // input applies it where the monitor does not (at once: there is no step to find), and
    // either is silent while the sink is muted.
    void refreshTapGains(const PulseSink& sink, bool atOnce = false);
    // False for a PipeWire sink whose monitor carries its sound before its volume; a
    // PulseAudio sink's monitor always carries it after.
    bool monitorCarriesVolume(const PulseSink& sink) const {
        return !(quantumReports && sink.monitorVolumesOff);
    }
    // The rate a device's streams carry, and so its nominal rate to the engine: on PipeWire
    // with native streams the graph's, so that the engine's resampler (which runs anyway to
    // follow the device's clock) converts straight to it and the stream's own converter does
    // nothing; the sink converts once to its own rate. Elsewhere the device's own rate.
    uint32_t streamRateHz(const PulseSink& sink) const {
        const bool graph = options.nativePipeWireStreams && quantumReports && graphRateHz != 0;
        return graph ? graphRateHz : sink.rateHz;
    }
    // The sink whose sound a recording proc hears: a tap's, or the sink whose monitor it
    // records (null for a microphone or an output).
    PulseSink* recordedSink(const PulseIOProc& proc);
    // The native connection for a new stream on a PipeWire server, made on first use (and
    // anew once the last one broke); null when the streams go through the PulseAudio API.
    PipeWireLoop* pipewireLoop();
    // Waits (lock held, not on the loop thread) until `done` or the timeout; true when done.
    bool waitFor(const std::function<bool()>& done, double timeoutSec);
    // Runs a server operation whose callback stores success in `ok`, waiting for it.
    AudioStatus runOperation(pa_operation* operation, const int& ok);

    // ---- lookups ----
    PulseSink* sinkById(AudioObjectId id);
    PulseSink* sinkByIndex(uint32_t index);
    PulseProcess* processById(AudioObjectId id);
    PulseSink* sinkByName(const std::string& name);
    PulseSink* sinkByUID(const std::string& uid) { return sinkByName(uid); }
    AudioObjectId defaultOutputId();
    // The default source when it is a microphone, else 0.
    AudioObjectId defaultInputId();
    PulseSink* sourceById(AudioObjectId id);
    // A sink or a microphone.
    PulseSink* deviceById(AudioObjectId id) {
        PulseSink* sink = sinkById(id);
        return sink ? sink : sourceById(id);
    }
    AudioObjectId systemOutputId();
    // The sink whose sound an aggregate's tap hears.
    PulseSink* tapSource(const PulseAggregate& aggregate);
};

}  // namespace ondrel
