#include "platform/audio/linux/pulse_transport.h"

#include <gtest/gtest.h>

#include "platform/audio/audio_properties.h"

namespace ondrel {
namespace {

TEST(PulseTransport, SinkPropertiesGiveTheTransport) {
    struct Row {
        SinkTraits traits;
        uint32_t transport;
    };
    const Row rows[] = {
        // sink name, bus, api, form factor, class, active port
        {{"bluez_output.00_11_22.a2dp-sink", "", "bluez", "headphone", "sound", ""},
         kTransportBluetooth},
        {{"bt_speaker", "bluetooth", "", "speaker", "sound", ""}, kTransportBluetooth},
        {{"alsa_output.usb-Focusrite.analog-stereo", "usb", "alsa", "", "sound", "analog-output"},
         kTransportUSB},
        {{"alsa_output.usb-dock.hdmi-stereo", "usb", "alsa", "", "sound", "hdmi-output-0"},
         kTransportUSB},
        {{"alsa_output.pci-0000_00_1f.3.hdmi-stereo", "pci", "alsa", "", "sound", "hdmi-output-0"},
         kTransportHDMI},
        {{"alsa_output.pci-0000_01_00.1.displayport", "pci", "alsa", "", "sound", ""},
         kTransportDisplayPort},
        {{"alsa_output.pci-0000_00_1f.3.analog-stereo", "pci", "alsa", "internal", "sound",
          "analog-output-speaker"},
         kTransportBuiltIn},
        {{"alsa_output.pci-0000_00_1f.3.analog-stereo", "pci", "alsa", "", "sound",
          "analog-output-headphones"},
         kTransportBuiltIn},
        {{"alsa_output.pci-0000_05_00.0.iec958-stereo", "pci", "alsa", "", "sound",
          "iec958-stereo-output"},
         kTransportPCI},
        {{"alsa_output.firewire-0x000a", "firewire", "alsa", "", "sound", ""}, kTransportFireWire},
        {{"raop_output.LivingRoom.local", "", "raop", "", "sound", ""}, kTransportAirPlay},
        {{"Ondrel", "", "", "", "abstract", ""}, kTransportVirtual},
        {{"effect_output.eq", "", "", "", "filter", ""}, kTransportVirtual},
        {{"mystery", "", "", "", "sound", ""}, kTransportUnknown},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(fourCCString(pulseTransport(row.traits)), fourCCString(row.transport))
            << row.traits.sinkName;
    }
}

}  // namespace
}  // namespace ondrel
