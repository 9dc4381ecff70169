#include "platform/audio/linux/pulse_transport.h"

#include <algorithm>
#include <cctype>

#include "platform/audio/audio_properties.h"

namespace ondrel {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

uint32_t pulseTransport(const SinkTraits& traits) {
    const std::string bus = lower(traits.bus);
    const std::string api = lower(traits.api);
    const std::string form = lower(traits.formFactor);
    const std::string cls = lower(traits.deviceClass);
    const std::string port = lower(traits.activePort);
    const std::string name = lower(traits.sinkName);

    if (bus == "bluetooth" || api == "bluez" || startsWith(name, "bluez_")) {
        return kTransportBluetooth;
    }
    if (bus == "usb") return kTransportUSB;
    if (bus == "firewire" || bus == "ieee1394") return kTransportFireWire;
    if (bus == "thunderbolt") return kTransportThunderbolt;
    if (contains(port, "displayport") || contains(name, "displayport")) {
        return kTransportDisplayPort;
    }
    if (contains(port, "hdmi") || contains(name, "hdmi")) return kTransportHDMI;
    if (api == "raop" || startsWith(name, "raop")) return kTransportAirPlay;
    if (cls == "abstract" || cls == "filter") return kTransportVirtual;
    if (form == "internal" || (bus == "pci" && (contains(port, "analog") || port.empty()))) {
        return kTransportBuiltIn;
    }
    if (bus == "pci") return kTransportPCI;
    return kTransportUnknown;
}

}  // namespace ondrel
