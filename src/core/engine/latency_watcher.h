#pragma once
// Watches the reported output latency of a chosen set of devices (the device's own and its
// first output stream's) and reports which device changed, on the main thread. Main thread
// only; listeners hold the watcher weakly.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/audio/audio_system.h"

namespace ondrel {

class LatencyWatcher {
  public:
    LatencyWatcher();
    ~LatencyWatcher();
    LatencyWatcher(const LatencyWatcher&) = delete;
    LatencyWatcher& operator=(const LatencyWatcher&) = delete;

    // Called with the device's id whichever of its two latencies changed.
    std::function<void(AudioObjectId device)> onChange;

    // Makes the watched set equal `devices`. Devices already watched keep their listeners,
    // even if their streams changed since.
    void watch(const std::set<AudioObjectId>& devices);
    void stop();

    std::set<AudioObjectId> watchedDevices() const;

  private:
    struct Watch {
        AudioObjectId device = kAudioObjectUnknown;
        // The first output stream when the watch began, and the listener on it.
        std::optional<AudioObjectId> stream;
        ListenerId deviceListener = kNoListener;
        ListenerId streamListener = kNoListener;
    };
    static void remove(const Watch& watch);

    std::shared_ptr<LatencyWatcher*> self_;
    std::map<AudioObjectId, Watch> watches_;
};

}  // namespace ondrel
