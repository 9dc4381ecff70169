#pragma once
// Reports that the system's list of audio devices changed (a device plugged in, removed or
// created), on the main thread. Main thread only; the listener holds the monitor weakly.

#include <functional>
#include <memory>

#include "platform/audio/audio_system.h"

namespace ondrel {

class DeviceMonitor {
  public:
    DeviceMonitor();
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    std::function<void()> onDeviceListChanged;

    // Starts listening; a second start keeps the one listener.
    void start();
    void stop();
    bool isListening() const { return listener_ != kNoListener; }

  private:
    std::shared_ptr<DeviceMonitor*> self_;
    ListenerId listener_ = kNoListener;
    // The system object's device list.
    PropertyAddress addr_;
};

}  // namespace ondrel
