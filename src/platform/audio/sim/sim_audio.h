#pragma once
// A simulated audio system for tests. Devices live on a ManualClock: every advance of the
// clock (TestLoop::advance, clock().sleepFor) runs the IO cycles that fall in the step, in time
// order across devices, with the clock set to each cycle's time while its IO procs run. Host
// times in the time stamps are hostTicks() of that clock (1 tick = 1 ns).
//
// Tests add, remove and change devices, feed the signal that input streams and taps hear,
// watch what output IO procs produce, and make calls fail. The first device added with output
// streams becomes the default output. The clock must outlive the SimAudio.
//
// Install it for code under test with ScopedAudioSystem (audio_system.h):
//     TestLoop loop;
//     SimAudio sim(loop.clock());
//     sim.addDevice(SimDeviceConfig::captureDriver());
//     ScopedAudioSystem installed(sim);
//
// Thread: meant to be driven by one test thread; calls from other threads are safe (one
// recursive lock, held while IO procs run, so stopping waits for a running cycle).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/audio/audio_process_info.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/sim/sim_device_config.h"
#include "platform/clock/clock.h"

namespace ondrel {

class ListenerRegistry;

class SimAudio final : public AudioSystem {
  public:
    explicit SimAudio(ManualClock& clock);
    ~SimAudio() override;
    SimAudio(const SimAudio&) = delete;
    SimAudio& operator=(const SimAudio&) = delete;

    // ---- AudioSystem ----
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
    bool mixesApps() const override { return mixesApps_; }
    // Scripts the per-app mixer's capability (on by default).
    void setMixesApps(bool mixes) { mixesApps_ = mixes; }

    // ---- devices ----
    // Adds a device at the end of 'dev#' and fires the device-list listeners. Returns 0 for a
    // config that cannot run (no buffer frames, a rate that is not positive and finite).
    AudioObjectId addDevice(const SimDeviceConfig& config);
    // Removes a device as if unplugged: its IO procs stop being called, 'dev#' and its 'livn'
    // fire; when it was the default output, the first remaining output device becomes the
    // default. False for an unknown id.
    bool removeDevice(AudioObjectId device);
    // Changes made by the device itself (firing the property's listeners).
    void setNominalRate(AudioObjectId device, double rateHz);
    void setClockPpm(AudioObjectId device, double ppm);
    void setReportedLatency(AudioObjectId device, uint32_t frames);
    void setStreamLatency(AudioObjectId device, uint32_t frames);
    void setPresentationLatency(AudioObjectId device, uint32_t frames);
    void setVolumeScalar(AudioObjectId device, uint32_t element, float scalar);
    void setName(AudioObjectId device, const std::string& name);
    AudioObjectId deviceWithUID(const std::string& uid) const;

    // Fills `frames` interleaved frames of `channels` channels.
    using Signal = std::function<void(float* interleaved, uint32_t frames, uint32_t channels,
                                      double firstSampleTime)>;

    // ---- processes (the sound server's playback streams) ----
    // Like the sound server, SimAudio remembers each volume a client writes under the stream's
    // restore key, and a new stream with that key starts at it.
    // Adds a process object at the end of 'prs#' and fires the list's listeners.
    AudioObjectId addProcess(const AudioProcessInfo& info);
    // Removes it (the stream ended); false for an unknown id.
    bool removeProcess(AudioObjectId process);
    // Changes made by the playing program (firing 'piro' or 'pvol').
    void setProcessPlaying(AudioObjectId process, bool playing);
    void setProcessVolume(AudioObjectId process, float volume);
    // The process as it stands (volume included); an empty record for an unknown id.
    AudioProcessInfo processInfo(AudioObjectId process) const;
    // The volume remembered under a restore key; none when nothing is remembered.
    std::optional<float> rememberedVolume(const std::string& restoreKey) const;
    // What the process plays (stereo, called with the output device's sample time of the first
    // frame), scaled by its volume while it plays. It is heard on the default output unless a
    // running aggregate reads a muting tap of it, and in every tap of it.
    void setProcessSignal(AudioObjectId process, Signal signal);

    // ---- signals ----
    // What the device is fed with (for the capture driver: what the system plays into it).
    // Its input streams and every tap on it hear this; silence when none. Called with the
    // device's sample time of the first frame, interleaved.
    void setSignal(AudioObjectId device, Signal signal);
    // Sees each IO cycle's output (the sum of the running output procs), interleaved.
    using OutputObserver =
        std::function<void(AudioObjectId device, const float* interleaved, uint32_t frames,
                           uint32_t channels, const AudioTimeStamp& outputTime)>;
    void setOutputObserver(AudioObjectId device, OutputObserver observer);

    // ---- faults ----
    // Creating / starting IO procs on the device fails with these statuses (0: works).
    void failIOProcCreate(AudioObjectId device, AudioStatus status);
    void failIOProcStart(AudioObjectId device, AudioStatus status);
    // Reads and writes of this selector on the object fail with the status (0: works).
    void failProperty(AudioObjectId object, uint32_t selector, AudioStatus status);
    void failTapCreate(AudioStatus status);
    void failAggregateCreate(AudioStatus status);
    // Aggregate devices start but never call their IO procs.
    void stallAggregates(bool stalled);
    // Process taps hear only silence but still mute what they tap (capture not permitted).
    void silenceProcessTaps(bool silent);

    // ---- inspection ----
    uint64_t ioCycles(AudioObjectId device) const;  // IO cycles run since the device started
    bool isRunning(AudioObjectId device) const;     // some IO proc of it is started
    size_t listenerCount() const;
    size_t ioProcCount() const;  // created and not destroyed
    size_t tapCount() const;
    size_t aggregateCount() const;

    struct State;

  private:
    void onClockAdvance(double from, double to);

    ManualClock& clock_;
    int observerId_ = 0;
    std::shared_ptr<ListenerRegistry> listeners_;
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<State> state_;
    std::atomic<bool> mixesApps_{true};
};

}  // namespace ondrel
