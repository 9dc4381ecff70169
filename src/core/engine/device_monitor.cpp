#include "core/engine/device_monitor.h"

#include "platform/audio/audio_properties.h"

namespace ondrel {

DeviceMonitor::DeviceMonitor()
    : self_(std::make_shared<DeviceMonitor*>(this)),
      addr_{kPropDevices, kScopeGlobal, kElementMain} {}

DeviceMonitor::~DeviceMonitor() {
    stop();
}

void DeviceMonitor::start() {
    if (listener_ != kNoListener) return;
    std::weak_ptr<DeviceMonitor*> weak = self_;
    auto listener = [weak](AudioObjectId, const PropertyAddress&) {
        const auto self = weak.lock();
        if (!self) return;
        // A copy: the callback may replace itself.
        if (auto callback = (*self)->onDeviceListChanged) callback();
    };
    ListenerId id = kNoListener;
    if (audioSystem().addPropertyListener(kAudioObjectSystem, addr_, listener, id) ==
        kAudioNoError) {
        listener_ = id;
    }
}

void DeviceMonitor::stop() {
    if (listener_ == kNoListener) return;
    audioSystem().removePropertyListener(listener_);
    listener_ = kNoListener;
}

}  // namespace ondrel
