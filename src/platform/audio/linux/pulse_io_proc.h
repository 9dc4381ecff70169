#pragma once
// One IO proc on the sound server: its stream and the stream callbacks that call it, and the
// pump that serves every output stream once a period. The callbacks run on the server's thread
// with its lock held; they use only the memory prepared here and never allocate, lock, log or
// wait.

#include <pulse/pulseaudio.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_system.h"
#include "platform/audio/linux/pipewire_stream.h"
#include "platform/audio/linux/pulse_loop.h"
#include "platform/audio/linux/pulse_quantum_line.h"
#include "platform/audio/linux/pulse_report_line.h"
#include "platform/audio/linux/pulse_tap_gain.h"
#include "platform/audio/linux/tap_gain_mailbox.h"

namespace ondrel {

struct PulsePump;

struct PulseIOProc {
    // No block handed to an IO proc is longer than this.
    static constexpr uint32_t kMaxBlockFrames = 4096;

    IOProcId id = kNoIOProc;
    AudioObjectId device = kAudioObjectUnknown;
    AudioDeviceIOProc fn = nullptr;
    void* clientData = nullptr;
    std::vector<uint32_t> inputOn, outputOn;

    // Set at start (under the server lock).
    bool input = false;
    pa_stream* stream = nullptr;
    // On a PipeWire server, the proc's native stream in place of `stream`: it serves itself
    // once a graph cycle, outside the pump.
    std::unique_ptr<PipeWireStream> native;
    // The loop a native start waits on for its link without the server lock; the proc and that
    // loop stay until it is done (stops, starts and destroys of the proc wait for it).
    const PipeWireLoop* startingOn = nullptr;
    PulseLoop* mainloop = nullptr;
    PulsePump* pump = nullptr;
    // The stream's timing information, which the library updates in place: fetched once, as
    // each fetch costs a system call.
    const pa_timing_info* timing = nullptr;
    // Output: the latency asked of the sink. A sink that buffers more (a fixed-latency device)
    // has its excess added to the fill, so the stream's own queue stays as long.
    int64_t sinkLatencyNs = 0;
    bool running = false;  // false again once the stream fails (its sink went away)
    // The stream ended without being stopped (the server ended it or went away); cleared when
    // the proc is stopped or started again.
    bool ended = false;
    // Told (on the server's thread, outside the audio path) when the stream ends by itself.
    void (*onEnded)(void* owner, PulseIOProc& proc) = nullptr;
    void* owner = nullptr;
    uint32_t rateHz = 0;
    uint32_t channels = 0;
    // The stream carries its device's own samples where it can (float or 16-bit), so the
    // server passes them through unconverted; the IO proc always sees floats.
    pa_sample_format_t format = PA_SAMPLE_FLOAT32NE;
    size_t frameBytes = 0;  // one frame in the stream's format
    // Input: the server hands over every block its source renders, and each read costs
    // system calls here and a wake-up of the server, so deliveries are gathered; they are read
    // before what waits would pass this much (once one more delivery as long as the last would
    // take it past), so an input proc is called about this often whatever the blocks' length.
    size_t readWithinBytes = 0;
    size_t heldBytes = 0;  // what waited at the last delivery
    // Input: when the next read is expected on the monotonic clock (0: not yet known), from
    // the length of the deliveries and how many of them make a read.
    int64_t nextReadNs = 0;
    double sampleTime = 0;
    // Output on PulseAudio: silent frames written ahead of the proc's first one. Until the
    // server has reported on the playing stream, its times are the library's guess from a
    // stream that has not started, off by as much as a millisecond; an output opened with them
    // started that far off the others and took seconds to glide back (its line finds its place
    // at once, but the reader approaches slowly while the line is young). So the stream is
    // started with silence, and the proc's first frame goes out once a report places it.
    uint64_t primedFrames = 0;
    uint64_t primingSinceTicks = 0;  // when the silence began (0: not begun)
    // A sink that never reports its stream as playing gets the guessed times after this long.
    static constexpr int64_t kMaxPrimingNs = 500'000'000;
    uint64_t xruns = 0;
    // When the stream's frames meet the sink (playback) or left the source (record), by the
    // server's last timing reports, at the rate they show: a stray report does not move it, a
    // step (an underrun) is followed once two reports agree on it.
    PulseReportLine reports;
    std::string sinkName;  // output on PulseAudio: the sink whose clock the reports measure
    // Output on a server whose reports move in whole quanta (PipeWire's): the line runs along
    // their lower edge instead, and reports are asked for often, so that the edge is sharp.
    bool quantumReports = false;
    PulseQuantumLine quantumLine;
    uint64_t lastTimingAskTicks = 0;
    static constexpr int64_t kTimingAskNs = 50'000'000;
    int64_t lastReportUs = 0;  // the newest report's own time stamp, to tell a new one apart
    // Input: the line rests on a report from before the source handed the stream a frame
    // (write index 0). That report places the first frame exactly when the source runs already
    // (no delivery made it late), but early by however long the source took to start (on a
    // busy server seen 0.72 s, and later reports, a block's jitter apart, never agree on a
    // step away from it): it is dropped when frames come far later than it places them or the
    // next report lies far off it.
    bool beforeFirstFrame = false;
    // Frames come to this process within a few milliseconds of the moment a report places
    // them, within tens when the machine holds it back: a line placing them far earlier rests
    // on a report from before the source ran.
    static constexpr int64_t kSourceStartSlackNs = 100'000'000;
    // Input from a tap, or from a sink's monitor that carries the sound before the volume: each
    // channel is multiplied by its gain (undoing the sink's volume, or applying it). A native
    // stream takes the gains on its own thread, from this mailbox.
    bool compensateVolume = false;
    bool fromTap = false;
    TapGainMailbox nativeGains;
    // A stream of the PulseAudio API takes new gains on at the frame where the sound changes.
    PulseTapGain tapGain;
    // Frames wait in the stream while the tap's sink's new state is asked for after the server
    // said it changed, so that a new volume is known before the frames recorded at it are
    // handed over; until this host time at most (0: nothing waits).
    uint64_t holdUntilTicks = 0;
    uint64_t changeToldTicks = 0;  // when the server told of the change that holds them
    static constexpr uint64_t kHoldTicks = 20'000'000;

    // The stream ended without being stopped, whichever kind it is.
    bool hasEnded() const { return ended || (native && native->ended()); }
    // Started and not ended since.
    bool isRunning() const { return running && !(native && native->ended()); }

    std::vector<float> block;   // kMaxBlockFrames × channels, interleaved
    std::vector<int16_t> wire;  // the same in the stream's format, when that is 16-bit
    AudioBuffer buffer{};
    AudioBufferList list{};

    // Sizes the block for a stream format (not on the audio path).
    void prepare(uint32_t rate, uint32_t channelCount, pa_sample_format_t sampleFormat);
    // Installs the callbacks on `stream` (and removes them when `stream` is null).
    void attach(pa_stream* newStream);

    // The host time of the next frame handed over (`sampleTime`, counted from the stream's
    // start): by the server's timing reports once one has come for the stream's current
    // indexes, else by the stream's interpolated latency now. False while it has no timing yet.
    // Input: `waitingBytes` is what the stream holds now, the newest of it just arrived.
    bool frameTime(pa_stream* stream, uint64_t nowTicks, uint64_t& ticks, size_t waitingBytes = 0);
    // Takes the stream's timing information into `reports` when it is a new report the line
    // can go by.
    void takeReport(const pa_timing_info& info);
    void takeRecordReport(int64_t index, int64_t atNs);
    // Input: where the first of `waitingBytes` waiting frames lies when the newest of them
    // just came, by the current report's latencies.
    int64_t arrivalPlacementNs(uint64_t nowTicks, size_t waitingBytes) const;

    // Output: renders and writes blocks until the next frame written is heard `fillNs` from
    // now (by the stream's timing), and at least `atLeastBytes`. Before the stream's first
    // timing information it writes nothing. True when the proc handed back fewer frames than
    // asked (it waits for its source), so that it is asked again soon.
    bool topUp(uint64_t nowTicks, int64_t fillNs, size_t atLeastBytes);
    // Output: while the stream has no report to place the proc's frames by (for at most
    // kMaxPrimingNs), writes `frames` of silence in their place and is true.
    bool prime(uint64_t nowTicks, uint64_t frames);

    static void onWrite(pa_stream* stream, size_t bytes, void* self);
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);
    static void onXrun(pa_stream* stream, void* self);
    // The first timing information has arrived: serve what waited for it.
    static void onTiming(pa_stream* stream, void* self);
};

// Input: how long after a read that took everything the next one comes, while deliveries of
// `deliveryBytes` keep coming: a read waits for as many as make what waits pass
// `readWithinBytes` with one more. 0 when it cannot tell.
int64_t nsUntilNextRead(size_t readWithinBytes, size_t deliveryBytes, size_t frameBytes,
                        uint32_t rateHz);

// Output: what a stream kept filled `fillSec` ahead by a pump that comes back every
// `periodSec` asks of the server, in seconds.
struct PlaybackBufferSec {
    double sink = 0;     // the sink's latency: a third of what is left at the pump's visit
    double request = 0;  // the minimum request
    double target = 0;   // the target length, which sets the sink's latency with the request
    double start = 0;    // queued before playback starts
};
PlaybackBufferSec playbackBufferSec(double fillSec, double periodSec);

// Serves every running output stream from one place once a period: right after a capture
// stream's delivery (so the outputs render what just arrived), or from a timer while no capture
// stream delivers. Each output is topped up to its fill in one pass, so the server's thread
// wakes this one about once a period whatever the number of streams. The server still asks
// for data once per minimum request (made long, so that is rare); such a request serves only a
// stream a late pass left lower than the pump keeps it.
struct PulsePump {
    pa_mainloop_api* api = nullptr;
    // While outputs are served, the server's messages are taken in a few gulps a period: each
    // would otherwise wake this thread (and the sinks give every written block back with one).
    PulseLoop* loop = nullptr;
    pa_time_event* timer = nullptr;
    std::vector<PulseIOProc*> outputs;  // started output procs
    std::vector<PulseIOProc*> inputs;   // started input procs
    int64_t periodNs = 20'000'000;
    int64_t fillNs = 50'000'000;  // how far ahead each output is kept
    uint64_t lastRunTicks = 0;
    uint64_t lastCaptureTicks = 0;
    // An output took fewer frames than it was asked for in the last pass: the outputs are
    // served again after a short while and with the next capture delivery, however soon.
    bool hungry = false;

    // Outside the audio path (under the server lock): a proc starts or stops being served.
    void addOutput(PulseIOProc* proc);
    void addInput(PulseIOProc* proc);
    void remove(PulseIOProc* proc);
    // Frees the timer; the pump is idle afterwards.
    void shutDown();

    // A capture stream delivered: serve the outputs unless they were served moments ago, and
    // let the server's messages wait until the input's next read is due.
    void afterCapture(uint64_t nowTicks);
    // Tops up every running output.
    void run(uint64_t nowTicks);

  private:
    void expectNextRead();
    void arm(int64_t inNs);
    static void onTimer(pa_mainloop_api* api, pa_time_event* event, const timeval* tv, void* self);
};

}  // namespace ondrel
