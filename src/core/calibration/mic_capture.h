#pragma once
// Records the microphone (the default input, or a device it is given) for the microphone
// method of delay calibration: every IO cycle's frames are mixed down to mono and, only while
// a recording window is open, appended to one buffer. The buffer is reserved when the window
// opens (at most kMaxWindowSec), so the capture callback never allocates, and it only tries
// the lock: a cycle that meets the main thread inside the lock is dropped, never waited for.
// Recordings stay in memory; nothing here writes or logs them.
//
// Main thread only, except the IO proc, which runs on the device's IO thread and never blocks.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audio/audio_system.h"

namespace ondrel {

class MicCapture final {
  public:
    // Why a capture could not be made or started.
    struct CaptureError {
        enum class Kind { audio, noInputDevice, heardNothing };
        Kind kind = Kind::audio;
        AudioStatus status = kAudioNoError;  // the failing call's status (audio only)
        bool operator==(const CaptureError&) const = default;
    };

    // A window never holds more than this; later frames are dropped.
    static constexpr double kMaxWindowSec = 30;

    // The default input device, none when the query fails or gives 0.
    static std::optional<AudioObjectId> defaultInputDevice();
    static bool isAvailable() { return defaultInputDevice().has_value(); }

    // Without a device, the default input (noInputDevice when there is none); a given device is
    // used unchecked. Opens and starts nothing.
    static std::unique_ptr<MicCapture> make(std::optional<AudioObjectId> device,
                                            CaptureError* error);

    MicCapture(AudioObjectId device, double sampleRate);
    ~MicCapture();
    MicCapture(const MicCapture&) = delete;
    MicCapture& operator=(const MicCapture&) = delete;

    AudioObjectId device() const { return device_; }
    // The device's nominal rate (48,000 when it cannot be read); the rate of the recordings.
    double sampleRate() const { return sampleRate_; }
    bool isStarted() const { return proc_ != kNoIOProc; }

    // Registers and starts the IO proc; nothing when already started. On failure nothing stays
    // registered and the error is returned.
    std::optional<CaptureError> start();
    void stop();

    // Empties the buffer (keeping its storage) and opens a window.
    void beginWindow();
    // Closes the window and returns what it holds; the samples stay until the next window.
    std::vector<float> endWindow();
    // Host ticks of the current (or last) window's first sample; 0 while it holds none.
    uint64_t windowStartHostTime();
    // Root mean square of the newest 0.1 s; 0 when empty.
    float currentLevel();

    static int32_t ioProc(AudioObjectId device, const AudioTimeStamp* now,
                          const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
                          AudioBufferList* outputData, const AudioTimeStamp* outputTime,
                          void* clientData);

  private:
    void append(const AudioBufferList& input, uint64_t firstSampleHostTime);

    AudioObjectId device_;
    double sampleRate_;
    IOProcId proc_ = kNoIOProc;
    std::mutex lock_;  // guards buffer_, collecting_ and windowStartHostTime_
    std::vector<float> buffer_;
    bool collecting_ = false;
    uint64_t windowStartHostTime_ = 0;
};

}  // namespace ondrel
