#pragma once
// How a sound-server sink's properties map to a transport code ('tran').

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel {

// The sink properties that say how a device is attached.
struct SinkTraits {
    std::string sinkName;     // e.g. "alsa_output.pci-0000_00_1f.3.hdmi-stereo"
    std::string bus;          // "device.bus": usb, bluetooth, pci, firewire, ...
    std::string api;          // "device.api": alsa, bluez, raop, ...
    std::string formFactor;   // "device.form_factor": internal, speaker, headphone, tv, ...
    std::string deviceClass;  // "device.class": sound, abstract, filter, ...
    std::string activePort;   // name of the active port, e.g. "hdmi-output-0"
};

// The transport code: Bluetooth and USB by bus or API first, then displays by port or sink
// name, AirPlay by API, built-in for internal sound cards, virtual for sinks with no hardware
// (null sinks, filters); 0 when nothing tells.
uint32_t pulseTransport(const SinkTraits& traits);

}  // namespace ondrel
