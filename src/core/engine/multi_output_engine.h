#pragma once
// The one engine object of the process: it owns the ring engine and everything around it that
// touches the audio layer. It captures the computer's sound from the capture driver (through a
// private tap on the driver inside a private aggregate device, else the driver's input), opens
// the output device of each of the 20 slots, keeps each slot's volume, mute and rate, follows
// the system volume with a master gain, and serves the network senders' pulls.
//
// Threads: main thread only, except renderNetworkSlot, which the senders' pump threads call (it
// shares only the pump lock with the main thread). Devices are opened on the concurrent queue
// "com.quennet.ondrel.output-open" and committed on the main queue; a per-slot generation
// counter discards opens made obsolete by a later close, rebind or stop. The real-time device
// callbacks touch only the ring engine.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/device_volume_memory.h"
#include "core/engine/reader_watch.h"
#include "ring_engine/ring_engine_types.h"

namespace ondrel {

// The audio layer's id types, spelled as platform/audio declares them, so that this header
// does not bring the platform layer into every file that steers the engine.
using AudioObjectId = uint32_t;
using IOProcId = uint64_t;
using ListenerId = uint64_t;

class Defaults;
class EQSettings;
class Queue;
struct AudioDevice;

class MultiOutputEngine final {
  public:
    static constexpr int maxOutputs = 20;
    static constexpr int maxRegularOutputs = 8;  // the user's own outputs
    static constexpr int maxGuests = 12;         // guest listeners

    enum class CaptureKind { tap, input };
    static const char* rawValue(CaptureKind kind);  // "tap", "input"
    // Exactly "tap" or "input"; anything else is none.
    static std::optional<CaptureKind> captureKindFromRawValue(std::string_view raw);

    // Thrown by start() and by setOutputDevice().
    class EngineError : public std::exception {
      public:
        enum class Case { deviceNotFound, coreAudio, blackHoleWrongRate, blackHoleMissing };

        static EngineError deviceNotFound(std::string uid);
        static EngineError coreAudio(int32_t status);
        static EngineError blackHoleWrongRate(double rateHz);
        static EngineError blackHoleMissing();

        Case errorCase() const { return case_; }
        const std::string& uid() const { return uid_; }  // deviceNotFound
        int32_t status() const { return status_; }       // coreAudio
        double rateHz() const { return rateHz_; }        // blackHoleWrongRate

        // The case name, then its payload in parentheses when it has one:
        // deviceNotFound("usb-1"), coreAudio(560227702), blackHoleWrongRate(44100.0),
        // blackHoleMissing.
        const std::string& description() const { return text_; }
        const char* what() const noexcept override { return text_.c_str(); }

        bool operator==(const EngineError& other) const;

      private:
        EngineError(Case c, std::string uid, int32_t status, double rateHz);
        Case case_;
        std::string uid_;
        int32_t status_ = 0;
        double rateHz_ = 0;
        std::string text_;
    };

    // A network slot's running count of frames pulled since an anchor time.
    struct PumpTimeline {
        double rate = 44100;           // Hz
        std::optional<double> anchor;  // host seconds at which the first counted frame was due
        double rendered = 0;           // frames pulled since the anchor
        bool operator==(const PumpTimeline&) const = default;
    };

    struct Telemetry {
        double ppm = 0;
        double fillErrMs = 0;
        // The reader plays: it has its lock and its frames move against the capture.
        bool primed = false;
        // How often the reader was started over after it had lost its lock for good.
        int reprimes = 0;
        // Steps of the output's timing against the capture clock (a block it slipped, a
        // stall) that were met at once, since the engine was made.
        int steps = 0;
    };

    struct RecentSamples {
        std::vector<float> samples;  // mono, oldest first
        uint64_t firstFrame = 0;     // capture frame number of samples[0]
    };

    // A slot's device's linear gain, computed for that device at that volume.
    struct HardwareGain {
        AudioObjectId device = 0;
        double volume = 0;
        float gain = 0;
    };

    MultiOutputEngine();
    // Stops first when running. In-flight opens are torn down when they arrive.
    ~MultiOutputEngine();
    MultiOutputEngine(const MultiOutputEngine&) = delete;
    MultiOutputEngine& operator=(const MultiOutputEngine&) = delete;

    // ---- state, start, stop and capture ----

    // Starts capture and opens every configured slot. Blocks for up to about two seconds (the
    // driver's rate, then the tap's first frame); the waits go through clock(). Nothing
    // happens when already running. Throws EngineError; a throw leaves the engine stopped with
    // nothing of it left running.
    void start();
    void stop();
    bool isRunning() const { return running_; }
    CaptureKind captureKind() const { return captureKind_; }
    const std::array<double, maxOutputs>& nominalRates() const { return nominalRates_; }
    // The processes the capture tap leaves out (the per-app mixer plays them itself).
    void excludeFromCapture(std::vector<AudioObjectId> processes);
    const std::vector<AudioObjectId>& captureExclusions() const { return captureExclusions_; }
    const std::string& aggregateUID() const { return aggregateUID_; }
    float masterGain() const { return masterGain_; }

    // Called when the capture driver's rate leaves 48 kHz while running; the engine does not
    // restart by itself.
    std::function<void(double rateHz)> onCaptureRateChanged;
    // Called after the capture was taken up again while running: the capture driver came back
    // (the sound server restarted) or the server had ended the capture's stream. Whatever made
    // the driver the default output has to be done again.
    std::function<void()> onCaptureRestarted;
    // True while running with the capture taken (false while waiting for the driver to return).
    bool isCapturing() const { return captureDriverId_ != 0; }

    // ---- output slots ----

    // Binds a slot to a device UID (none unbinds). Closes the slot first; opens it when the
    // engine runs. Throws deviceNotFound when no present device has the UID. Slots outside
    // 0...19 are ignored.
    void setOutputDevice(int slot, std::optional<std::string> uid);
    // Reconciles the capture and the slots with the devices present (after the device list
    // changed): a capture driver or a slot's device that went away and came back (a new object
    // under the same UID) is taken up again.
    void handleDeviceListChange();
    bool isOpening(int slot) const;
    std::optional<std::string> outputDeviceUID(int slot) const;
    AudioObjectId outputDevice(int slot) const;
    bool isOpen(int slot) const;

    // True when a slot's device was committed and started; false when a slot that had a
    // running callback closed.
    std::function<void(int slot, bool open)> onSlotStateChanged;
    // A slot's device failed to start, with the audio layer's status.
    std::function<void(int slot, int32_t status)> onSlotFailed;

    // ---- slot controls, volumes and meters ----

    // 0...10,000 ms, played on top of the slot's lateness; NaN is refused.
    void setDelayMs(int slot, double delayMs);
    // A delay planned with the slot's lateness (`lateMs`, as `lateMs(slot)` read it) counted in
    // its latency. From then on the slot's reader plays delay + lateMs late, or its lateness
    // where that is more: a lateness that grows meanwhile comes out of the delay at once instead
    // of adding to it until the plan is made again.
    void setPlannedDelayMs(int slot, double delayMs, double lateMs);
    void setVolume(int slot, double volume);  // 0...1; NaN is refused
    void setMuted(int slot, bool muted);
    void setMasterVolume(double volume);  // 0...1; NaN is refused
    // The room's 2 × 2 stereo matrix; each coefficient NaN → 0, else 0...2.
    void setMix(int slot, float ll, float rl, float lr, float rr);
    void setTestGain(int slot, float gain);  // NaN → 0, else 0...2
    void setEQ(int slot, const EQSettings& eq);
    void setMasterEQ(const EQSettings& eq);
    bool takeEQClip(int slot);
    bool takeMasterEQClip();
    // (left, right) output peaks since the last call, with the device's own volume included.
    std::pair<float, float> takePeak(int slot);
    float rowGain(int slot) const;

    double volume(int slot) const;
    bool isMuted(int slot) const;
    bool hasHardwareVolume(int slot) const;
    // The main volume the slot's device had before sending changed it (none when the slot
    // holds no device or the device has no volume of its own).
    std::optional<float> savedDeviceVolume(int slot) const;
    // Keeps the devices' own volumes in `store` from now on, taking the ones a run that ended
    // without putting them back left there.
    void keepDeviceVolumesIn(Defaults& store);
    // Puts back the remembered volume and balance of every present device no slot holds;
    // returns how many. The model calls it at launch for what a crash left raised.
    int putBackDeviceVolumes();
    // What the ring engine was last given as the slot's software gain.
    float softwareGain(int slot) const;

    // ---- network pulls, pump timelines and queries ----

    // Main thread: readies a network slot at `rateHz` before its sender starts.
    void prepareNetworkSlot(int slot, double rateHz);
    // A pump thread: fills `into` (2 × frames floats, interleaved) with the block due next on
    // the slot's timeline. Slots outside 0...19 or a null buffer leave it untouched.
    void renderNetworkSlot(int slot, float* into, uint32_t frames);
    PumpTimeline pumpTimeline(int slot) const;

    Telemetry telemetry(int slot) const;
    // Main thread, a few times a second while running: finds the device outputs whose reader
    // lost its lock (it renders silence into a stream that still plays, its frames standing
    // still against the capture), reports them as not primed and starts them over.
    void watchReaders();
    double lateMs(int slot) const;
    // How long after capture the slot's sound is presented; none when not running, not timed
    // or out of range.
    std::optional<double> presentationLeadSeconds(int slot) const;
    uint64_t framesWritten() const;
    std::optional<double> hostSeconds(double ofFrame) const;
    // At most the ring's length of samples; a count below 1 gives none.
    RecentSamples recentSamples(int count) const;
    void fillRecentSamples(std::span<float> buffer, double delaySeconds) const;
    void fillCaptureEnvelope(std::span<float> buffer, double spanSeconds) const;
    double outputRate(int slot) const;

    // The ring engine block, for measurements and tests.
    re_engine* ringEngine() const;

    struct Core;  // the ring engine and its callback records, shared with in-flight opens

  private:
    using Weak = std::weak_ptr<MultiOutputEngine*>;
    static bool validSlot(int slot) { return slot >= 0 && slot < maxOutputs; }

    // capture (multi_output_engine.cpp)
    bool startTapCapture(const AudioDevice& source);
    void startInputCapture(const AudioDevice& driver);
    void stopCapture();
    // Tap, else input capture from the driver, and the watches on it (throws coreAudio).
    void beginCapture(const AudioDevice& driver);
    // Undoes beginCapture.
    void endCapture();
    // While running: the capture again from the driver present, if it is not taken.
    void reconcileCapture(const std::vector<AudioDevice>& present);
    void watchCaptureRunning();
    void onCaptureEnded();
    void watchCaptureRate(AudioObjectId driver);
    void unwatchCaptureRate();

    // slots (multi_output_engine_slots.cpp)
    void openOutput(int slot);
    void commitOpen(int slot, AudioObjectId device, IOProcId proc, uint64_t token);
    void openFailed(int slot, uint64_t token, int32_t status);
    void closeOutput(int slot);
    void releaseDevice(int slot);
    // The device's own volume and balance back, when it is present; forgotten once written.
    void putBackDeviceVolume(const std::string& uid);
    void applyRate(int slot, double rateHz);
    void recheckRate(int slot, AudioObjectId device, uint64_t token);
    // The server ended the slot's stream: the slot is opened again.
    void reviveSlot(int slot, AudioObjectId device, uint64_t token);

    // volumes (multi_output_engine_controls.cpp)
    void pushVolume(int slot);
    void pushVolume(int slot, AudioObjectId device);
    float deviceGain(int slot) const;
    void watchMasterVolume(AudioObjectId driver);
    void unwatchMasterVolume();
    void refreshMasterGain();

    std::shared_ptr<MultiOutputEngine*> self_;
    std::shared_ptr<Core> core_;
    re_engine* eng_ = nullptr;

    AudioObjectId inputDevice_ = 0;
    IOProcId inputProc_ = 0;
    AudioObjectId tapID_ = 0;
    std::string captureTapUUID_;
    std::string captureSourceUID_;
    std::vector<AudioObjectId> captureExclusions_;
    AudioObjectId aggregateID_ = 0;

    std::array<AudioObjectId, maxOutputs> outputDevices_{};
    std::array<IOProcId, maxOutputs> outputProcs_{};
    std::array<std::optional<std::string>, maxOutputs> configuredUIDs_;
    std::array<double, maxOutputs> nominalRates_;
    std::array<double, maxOutputs> volumes_;
    std::array<bool, maxOutputs> mutes_{};
    std::array<bool, maxOutputs> hasHardwareVolume_{};
    std::array<std::optional<HardwareGain>, maxOutputs> hardwareGains_;
    std::array<std::string, maxOutputs> heldUIDs_;  // the UID of each slot's device
    DeviceVolumeMemory deviceVolumes_;
    std::array<ListenerId, maxOutputs> rateListeners_{};
    std::array<ListenerId, maxOutputs> runningListeners_{};  // each open slot's 'goin'
    std::array<float, maxOutputs> softwareGains_{};

    float masterGain_ = 1.0f;
    float appMasterGain_ = 1.0f;
    AudioObjectId inputSourceDevice_ = 0;
    struct VolumeListener {
        uint32_t element;
        ListenerId listener;
    };
    std::vector<VolumeListener> masterVolumeListeners_;
    AudioObjectId captureDevice_ = 0;
    ListenerId captureRateListener_ = 0;
    AudioObjectId captureDriverId_ = 0;  // the driver captured from; 0 while not capturing
    ListenerId captureRunningListener_ = 0;
    bool running_ = false;

    std::shared_ptr<Queue> openQueue_;
    std::array<uint64_t, maxOutputs> openTokens_{};
    std::array<bool, maxOutputs> opening_{};

    ReaderWatch readerWatch_;
    std::array<bool, maxOutputs> readerStalled_{};
    std::array<int, maxOutputs> reprimes_{};

    mutable std::mutex pumpLock_;
    std::array<PumpTimeline, maxOutputs> pumpTimelines_;

    CaptureKind captureKind_ = CaptureKind::input;
    std::string aggregateUID_;
};

}  // namespace ondrel
