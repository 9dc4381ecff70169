#pragma once
// The audio hardware layer: audio objects (the system object, devices, streams, taps) with
// properties addressed by selector, scope and element; listeners on those properties; IO procs
// that a device calls with its buffers; process taps and private aggregate devices.
//
// Backends: PulseAudioSystem (linux/) for the real sound server, SimAudio (sim/) for tests.
// Every call may come from any thread unless a backend says otherwise; IO procs run on the
// backend's audio thread; listeners are delivered on the main queue (dispatch.h), or on a queue
// of the caller's where it names one.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/audio/aggregate_description.h"
#include "platform/audio/audio_status.h"
#include "platform/audio/property_address.h"
#include "platform/audio/property_value.h"
#include "platform/audio/types.h"

namespace ondrel {

class Queue;

using ListenerId = uint64_t;
inline constexpr ListenerId kNoListener = 0;

// Called on the main queue (or the listener's own) with the object and the address that changed.
using PropertyListener = std::function<void(AudioObjectId object, const PropertyAddress& address)>;

class AudioSystem {
  public:
    virtual ~AudioSystem() = default;

    virtual bool hasProperty(AudioObjectId object, const PropertyAddress& address) = 0;
    virtual AudioStatus isPropertySettable(AudioObjectId object, const PropertyAddress& address,
                                           bool& settable) = 0;
    // Reads a property into `value`. `qualifier` carries the input of properties that convert
    // or select ('v2db': the scalar; 'suse': a StreamUsage naming the IO proc).
    virtual AudioStatus getProperty(AudioObjectId object, const PropertyAddress& address,
                                    PropertyValue& value,
                                    const PropertyValue* qualifier = nullptr) = 0;
    virtual AudioStatus setProperty(AudioObjectId object, const PropertyAddress& address,
                                    const PropertyValue& value) = 0;

    // The listener runs on the main queue after each change, until removed; once
    // removePropertyListener returns on the main thread, it never runs again.
    AudioStatus addPropertyListener(AudioObjectId object, const PropertyAddress& address,
                                    PropertyListener listener, ListenerId& id) {
        return addPropertyListener(object, address, std::move(listener), id, nullptr);
    }
    // With a queue, the listener runs on that queue instead, while the queue exists, so that
    // what it starts never waits for the main thread; a delivery already running there when it
    // is removed still ends.
    virtual AudioStatus addPropertyListener(AudioObjectId object, const PropertyAddress& address,
                                            PropertyListener listener, ListenerId& id,
                                            std::shared_ptr<Queue> queue) = 0;
    virtual AudioStatus removePropertyListener(ListenerId id) = 0;

    // IO procs. `clientData` is passed to every call of `proc`; it must outlive the proc.
    // An IO proc serves one direction: input when the device has input streams that are on
    // for it ('suse'), otherwise output. Stop waits for a running callback to return.
    virtual AudioStatus createIOProc(AudioObjectId device, AudioDeviceIOProc proc, void* clientData,
                                     IOProcId& id) = 0;
    virtual AudioStatus destroyIOProc(AudioObjectId device, IOProcId id) = 0;
    virtual AudioStatus startIOProc(AudioObjectId device, IOProcId id) = 0;
    virtual AudioStatus stopIOProc(AudioObjectId device, IOProcId id) = 0;

    // Process taps and private aggregate devices (not listed in 'dev#').
    virtual AudioStatus createProcessTap(const TapDescription& description, AudioObjectId& tap) = 0;
    virtual AudioStatus destroyProcessTap(AudioObjectId tap) = 0;
    virtual AudioStatus createAggregateDevice(const AggregateDescription& description,
                                              AudioObjectId& device) = 0;
    virtual AudioStatus destroyAggregateDevice(AudioObjectId device) = 0;

    // Whether applications can be heard at gains of their own (the per-app mixer has something
    // to work with). The empty system: no.
    virtual bool mixesApps() const { return false; }
};

// The process-wide audio system. Until one is installed it is an empty system (only the
// system object, no devices).
AudioSystem& audioSystem();
// Installs a system (the sound server's at start-up, SimAudio in tests); nullptr restores the
// empty one. Install before anything uses the layer.
void setAudioSystem(AudioSystem* system);

// Installs a system for the life of a scope and puts the previous one back.
class ScopedAudioSystem {
  public:
    explicit ScopedAudioSystem(AudioSystem& system);
    ~ScopedAudioSystem();
    ScopedAudioSystem(const ScopedAudioSystem&) = delete;
    ScopedAudioSystem& operator=(const ScopedAudioSystem&) = delete;

  private:
    AudioSystem* previous_;
};

}  // namespace ondrel
