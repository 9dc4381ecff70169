#include "core/engine/latency_watcher.h"

#include "platform/audio/audio_properties.h"
#include "platform/audio/property_access.h"

namespace ondrel {

LatencyWatcher::LatencyWatcher() : self_(std::make_shared<LatencyWatcher*>(this)) {}

LatencyWatcher::~LatencyWatcher() {
    stop();
}

void LatencyWatcher::remove(const Watch& watch) {
    AudioSystem& system = audioSystem();
    if (watch.deviceListener != kNoListener) system.removePropertyListener(watch.deviceListener);
    if (watch.streamListener != kNoListener) system.removePropertyListener(watch.streamListener);
}

void LatencyWatcher::watch(const std::set<AudioObjectId>& devices) {
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (devices.count(it->first)) {
            ++it;
            continue;
        }
        remove(it->second);
        it = watches_.erase(it);
    }
    AudioSystem& system = audioSystem();
    std::weak_ptr<LatencyWatcher*> weak = self_;
    for (AudioObjectId device : devices) {
        if (watches_.count(device)) continue;
        // Reports the device, also when its stream's latency fired.
        auto listener = [weak, device](AudioObjectId, const PropertyAddress&) {
            const auto self = weak.lock();
            if (!self) return;
            if (auto callback = (*self)->onChange) callback(device);
        };
        Watch entry;
        entry.device = device;
        ListenerId id = kNoListener;
        if (system.addPropertyListener(device, {kPropLatency, kScopeOutput, kElementMain}, listener,
                                       id) == kAudioNoError) {
            entry.deviceListener = id;
        }
        const auto streams = readProperty<ObjectList>(system, device, {kPropStreams, kScopeOutput});
        if (streams && !streams->empty()) {
            entry.stream = streams->front();
            id = kNoListener;
            if (system.addPropertyListener(streams->front(), {kPropLatency}, listener, id) ==
                kAudioNoError) {
                entry.streamListener = id;
            }
        }
        watches_[device] = entry;
    }
}

void LatencyWatcher::stop() {
    for (const auto& [device, entry] : watches_) remove(entry);
    watches_.clear();
}

std::set<AudioObjectId> LatencyWatcher::watchedDevices() const {
    std::set<AudioObjectId> result;
    for (const auto& [device, entry] : watches_) result.insert(device);
    return result;
}

}  // namespace ondrel
