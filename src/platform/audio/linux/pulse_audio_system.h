#pragma once
// The audio layer over the sound server's client API (PulseAudio, or PipeWire through
// pipewire-pulse), on a main loop in a thread of its own.
//
// How the server's objects map:
// - Each sink is an output device: 'uid ' is the sink name, 'lnam' its description, 'nsrt' its
//   rate (fixed by the server, not settable), one output stream with the sink's channels,
//   'tran' from its bus, API, form factor and port names.
// - The capture driver is the sink named by the driver name ("Ondrel" unless told): it also
//   has an input stream, which is its monitor source, and its 'lnam' is the driver name.
// - 'volm' is pa_volume / PA_VOLUME_NORM, clamped to 0...1: element 0 is the loudest channel
//   (writing it scales every channel, keeping the balance), elements 1... are the channels.
//   'vold' and 'v2db' follow the server's cubic law (volume_decibels.h). Every sink's volume
//   is settable.
// - 'dOut' is the default sink. 'sOut' has no counterpart on Linux: it reads the default sink
//   until written, then reads back what was written and nothing else changes it.
// - 'ltnc' and 'saft' read 0: each output block's time stamp already carries the time it will
//   be heard, taken from the stream's own latency (which includes the sink's buffer and any
//   port latency offset), so a device latency reported on top would be counted twice.
// - IO procs are streams: a playback stream on the sink, or a record stream on the monitor
//   for input. A stream carries its device's own samples when those are float or 16-bit (the
//   server then passes them through), the IO procs always floats. Callbacks get at most 4,096
//   frames; larger requests and record chunks are cut into blocks, each with its own time
//   stamps; an input is read a fragment at a time. Every output is served in one
//   pass once a period (after an input's delivery, or from a timer), topped up to the playback
//   latency. Streams never move to another sink: when their sink goes away they stop.
// - On PipeWire's server the IO procs' streams are PipeWire's native ones instead (unless the
//   options say otherwise, or its socket cannot be found beside the PulseAudio one): the graph
//   calls each once a cycle on its real-time thread, an output for the whole block it plays
//   next, and the block's time stamps come from the graph clock's report for the cycle (the
//   PulseAudio server there reports only coarse positions and no device latency). Everything
//   else stays on the PulseAudio API.
// - 'goin' reads 0 once a started IO proc's stream ended without being stopped (its sink went
//   away, the server ended it or the server itself went away), and its listeners are told; it
//   reads 1 again once that proc is stopped or started anew. A start made while the connection
//   is coming back waits for it.
// - A process tap on a sink is its monitor; an aggregate device carrying that tap records the
//   monitor. The monitor carries the sound after the sink's volume, so the tap's record stream
//   divides each channel by the sink's volume gain to hear what was played into it (a sink at
//   volume 0 or muted gives silence). Excluded processes are kept in the description only: a
//   monitor cannot leave single programs out.
// - Each playback stream (sink-input) is a process object listed in 'prs#': pid, application
//   id, name and icon name, executable, Flatpak id, media role, restore key
//   ('module-stream-restore.id'), the sink it plays into ('pdev'; a move is also heard by 'prs#'
//   listeners), 'piro' (not corked) and 'pvol', the stream's volume as a linear amplitude,
//   settable when the server lets clients change it (written with pa_sw_volume_from_linear to
//   every channel; the mute flag is never touched).
// - Sink changes, additions and removals (a change may arrive before the addition) and
//   default-sink changes become the layer's listeners. When the server goes away every device
//   disappears, and the layer reconnects every second until it is back.
//
// Thread: any thread may call in, except the server's own thread (IO procs), from which the
// calls that wait for the server fail with kAudioErrorIllegalOperation. IO procs run on the
// server's thread and must not block.

#include <memory>
#include <string>

#include "platform/audio/audio_system.h"

namespace ondrel {

class PulseAudioSystem final : public AudioSystem {
  public:
    struct Options {
        std::string serverAddress;  // empty: the default server ($PULSE_SERVER, then the user's)
        std::string driverName = "Ondrel";
        std::string clientName = "Ondrel";
        // How far ahead of the moment output IO procs are kept filled.
        double playbackLatencySec = 0.065;
        // How often outputs are served (all of them in one pass, right after an input's
        // delivery) and the most an input gathers before its IO proc is called. The engine
        // plays the capture a fixed 85 ms after it was taken; a monitor's frames are stamped
        // with the moment their sink plays them, which is no earlier than they arrive here, so
        // the fill alone has to fit within that, with room for a late pass. Fewer, longer
        // passes cost the server and this process fewer wake-ups and system calls.
        double periodSec = 0.04;
        double recordFragmentSec = 0.04;   // the most an input IO proc gets at a time
        double connectTimeoutSec = 5.0;    // how long the constructor waits for the server
        double operationTimeoutSec = 5.0;  // how long a call waits for the server's answer
        // For tests: this connection's own answers about the server's defaults are taken as the
        // placeholders PipeWire's server can name, so that the real ones come only by the
        // second connection made for them (a PulseAudio server never names placeholders).
        bool placeholderDefaults = false;
        // On a PipeWire server, the IO procs' streams are PipeWire's own (timed by the graph
        // clock each cycle) rather than streams through its PulseAudio server.
        bool nativePipeWireStreams = true;
    };

    PulseAudioSystem();
    explicit PulseAudioSystem(Options options);
    ~PulseAudioSystem() override;
    PulseAudioSystem(const PulseAudioSystem&) = delete;
    PulseAudioSystem& operator=(const PulseAudioSystem&) = delete;

    // True while connected to the server with its sinks known.
    bool isConnected() const;
    // True while connected to PipeWire's PulseAudio server (as the server names itself).
    bool isPipeWire() const;

    bool hasProperty(AudioObjectId object, const PropertyAddress& address) override;
    AudioStatus isPropertySettable(AudioObjectId object, const PropertyAddress& address,
                                   bool& settable) override;
    AudioStatus getProperty(AudioObjectId object, const PropertyAddress& address,
                            PropertyValue& value,
                            const PropertyValue* qualifier = nullptr) override;
    AudioStatus setProperty(AudioObjectId object, const PropertyAddress& address,
                            const PropertyValue& value) override;
    using AudioSystem::addPropertyListener;
    AudioStatus addPropertyListener(AudioObjectId object, const PropertyAddress& address,
                                    PropertyListener listener, ListenerId& id,
                                    std::shared_ptr<Queue> queue) override;
    AudioStatus removePropertyListener(ListenerId id) override;
    AudioStatus createIOProc(AudioObjectId device, AudioDeviceIOProc proc, void* clientData,
                             IOProcId& id) override;
    AudioStatus destroyIOProc(AudioObjectId device, IOProcId id) override;
    AudioStatus startIOProc(AudioObjectId device, IOProcId id) override;
    AudioStatus stopIOProc(AudioObjectId device, IOProcId id) override;
    AudioStatus createProcessTap(const TapDescription& description, AudioObjectId& tap) override;
    AudioStatus destroyProcessTap(AudioObjectId tap) override;
    AudioStatus createAggregateDevice(const AggregateDescription& description,
                                      AudioObjectId& device) override;
    AudioStatus destroyAggregateDevice(AudioObjectId device) override;
    // Stream volumes carry every application's own gain.
    bool mixesApps() const override { return true; }

    // Underflows (output) and overflows (input) the server reported for an IO proc's stream
    // since it started; for tests and diagnostics.
    uint64_t xruns(IOProcId id) const;
    // The PipeWire graph a device's native output streams last ran in: its clock's rate (Hz)
    // and period (ticks), each 0 until known (none has run yet, or the streams are PulseAudio's).
    struct GraphClockReport {
        uint32_t rateHz = 0;
        uint32_t periodTicks = 0;
    };
    GraphClockReport graphClock(AudioObjectId device) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ondrel
