#pragma once
// Stateless queries over the audio layer: the device list as AudioDevice records, the capture
// driver, device volumes, a device's reported output latency, and the display words and kinds
// of devices. Every query reads the layer afresh; a failed read gives the stated fallback and
// is never reported. Any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/types.h"

namespace ondrel {

// Which pictogram a device gets. The case order is the order the views draw them in.
enum class DeviceKind { builtin, speaker, display, earbuds, headphones, interface };

const std::array<DeviceKind, 6>& allDeviceKinds();
const char* rawValue(DeviceKind kind);  // the case name
std::optional<DeviceKind> deviceKindFromRawValue(std::string_view raw);

struct AudioDevice {
    AudioObjectId id = kAudioObjectUnknown;
    std::string uid;
    std::string name;        // "Unknown" when unreadable
    int outputChannels = 0;  // summed over every output stream
    uint32_t transportType = 0;
    double sampleRate = 0;  // Hz, 0 when unreadable

    bool operator==(const AudioDevice&) const = default;

    std::string transportLabel() const;
    std::string shownTransport() const;
    // "48 kHz", "44.1 kHz"; empty for a rate that is not above 0.
    std::string rateLabel() const;
    // shownTransport and rateLabel, the empty ones left out, joined by " · ".
    std::string meta() const;
    DeviceKind kind() const;
};

// One settable volume element of a device and its scalar.
struct DeviceVolumeLevel {
    uint32_t element = 0;
    float scalar = 0;
    bool operator==(const DeviceVolumeLevel&) const = default;
};
// A device's volume and balance: every settable element in order, the main one first.
using DeviceVolumeLevels = std::vector<DeviceVolumeLevel>;

struct AudioDevices {
    // The capture driver's UID and name.
    static constexpr const char* captureDeviceUID = "Ondrel_UID";
    static constexpr const char* captureDeviceName = "Ondrel";
    // UIDs of the per-app mixer's private devices, which are never listed.
    static constexpr const char* mixerDevicePrefix = "com.quennet.ondrel.mixer.";
    // UIDs of the sinks that carry AirPlay rows: found by UID, never offered as outputs.
    static constexpr const char* airplaySinkPrefix = "com.quennet.ondrel.airplay.";
    // Main element, then the first and second channel.
    static constexpr std::array<uint32_t, 3> volumeElementsTried{0, 1, 2};
    static constexpr std::array<const char*, 4> earbudWords{"airpod", "buds", "earphone", "earbud"};

    // Every device in the layer's order, minus those without a readable UID and the mixer's.
    static std::vector<AudioDevice> all();
    // The devices offered to the user as outputs.
    static std::vector<AudioDevice> outputs();
    // Every device id minus the mixer's (a device whose UID cannot be read stays).
    static std::vector<AudioObjectId> visibleDeviceIDs();
    static std::optional<AudioDevice> find(const std::string& uid);

    static std::optional<AudioDevice> captureDevice();
    static std::optional<AudioDevice> blackHole() { return captureDevice(); }
    static std::optional<AudioDevice> captureDevice(const std::vector<AudioDevice>& devices);
    static bool isCaptureDevice(const AudioDevice& device);

    // On Linux the capture driver is the null sink named by the user's driver name; a name other
    // than "Ondrel" is recognised (by UID or name) as well, and so, after any exact match, is the
    // name a server gives a sink asked for under it where it does not keep it (PulseAudio puts
    // '_' for a space). Default: "Ondrel".
    static void setCaptureDriverName(const std::string& name);
    static std::string captureDriverName();
    // Whether a device of this UID would be the capture driver.
    static bool namesCaptureDriver(const std::string& uid);

    // Output latency in ms: the device's and its first output stream's latency over its rate;
    // 0 when the rate cannot be read.
    static double reportedLatencyMs(AudioObjectId device);
    static std::vector<uint32_t> volumeElements(AudioObjectId device);
    static std::optional<float> volume(AudioObjectId device);
    static std::optional<float> volumeLinear(AudioObjectId device);
    // Writes the scalar to every settable element; errors are ignored. A scalar that is not a
    // number writes nothing.
    static void setVolume(AudioObjectId device, float scalar);
    // Every settable volume element (the main one and each channel) with its scalar: the
    // volume and its balance, which setVolume flattens.
    static DeviceVolumeLevels volumeLevels(AudioObjectId device);
    // Writes each level in order, so the channels end as they were read; true when every
    // write was taken.
    static bool setVolumeLevels(AudioObjectId device, const DeviceVolumeLevels& levels);
    static float linearGain(float decibels);
    static std::optional<std::string> string(AudioObjectId object, uint32_t selector);

    static std::string transportLabel(uint32_t transport);
    // The displayed form of a transport word: the words this system names itself ("Built-in",
    // "Aggregate", "Virtual", "Audio") through the installed lookup, brand names unchanged.
    static std::string shownTransport(const std::string& word);
    static DeviceKind kind(uint32_t transport, const std::string& name);

    // Looks a word up in the application's language under its English text, with the
    // translator's comment. Installed by the application at start; without one the English
    // word is shown.
    using WordLookup = std::string (*)(std::string_view english, std::string_view comment);
    static void setWordLookup(WordLookup lookup);
};

}  // namespace ondrel
