#include "core/engine/audio_devices.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/audio/audio_properties.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/audio/sink_names.h"

namespace ondrel {

namespace {

constexpr std::array<DeviceKind, 6> kAllKinds{DeviceKind::builtin,    DeviceKind::speaker,
                                              DeviceKind::display,    DeviceKind::earbuds,
                                              DeviceKind::headphones, DeviceKind::interface};

std::mutex& driverNameMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& driverNameStorage() {
    static std::string name = AudioDevices::captureDeviceName;
    return name;
}

std::atomic<AudioDevices::WordLookup>& wordLookup() {
    static std::atomic<AudioDevices::WordLookup> lookup{nullptr};
    return lookup;
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool contains(const std::string& text, std::string_view word) {
    return text.find(word) != std::string::npos;
}

std::string lowered(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int outputChannelCount(AudioSystem& system, AudioObjectId device) {
    const auto streams = readProperty<ObjectList>(system, device, {kPropStreams, kScopeOutput});
    if (!streams) return 0;
    int channels = 0;
    for (AudioObjectId stream : *streams) {
        if (auto format = readProperty<StreamFormat>(system, stream, {kPropStreamFormat})) {
            channels += static_cast<int>(format->channelsPerFrame);
        }
    }
    return channels;
}

bool isMixerUID(const std::string& uid) {
    return startsWith(uid, AudioDevices::mixerDevicePrefix);
}

}  // namespace

// ---- DeviceKind ----

const std::array<DeviceKind, 6>& allDeviceKinds() {
    return kAllKinds;
}

const char* rawValue(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::builtin:
            return "builtin";
        case DeviceKind::speaker:
            return "speaker";
        case DeviceKind::display:
            return "display";
        case DeviceKind::earbuds:
            return "earbuds";
        case DeviceKind::headphones:
            return "headphones";
        case DeviceKind::interface:
            return "interface";
    }
    return "speaker";
}

std::optional<DeviceKind> deviceKindFromRawValue(std::string_view raw) {
    for (DeviceKind kind : kAllKinds) {
        if (raw == rawValue(kind)) return kind;
    }
    return std::nullopt;
}

// ---- AudioDevice ----

std::string AudioDevice::transportLabel() const {
    return AudioDevices::transportLabel(transportType);
}

std::string AudioDevice::shownTransport() const {
    return AudioDevices::shownTransport(transportLabel());
}

std::string AudioDevice::rateLabel() const {
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return "";
    const double kHz = sampleRate / 1000.0;
    char text[64];
    std::snprintf(text, sizeof text, kHz == std::floor(kHz) ? "%.0f kHz" : "%.1f kHz", kHz);
    return text;
}

std::string AudioDevice::meta() const {
    std::string out;
    for (const std::string& part : {shownTransport(), rateLabel()}) {
        if (part.empty()) continue;
        if (!out.empty()) out += " \u00b7 ";
        out += part;
    }
    return out;
}

DeviceKind AudioDevice::kind() const {
    return AudioDevices::kind(transportType, name);
}

// ---- listing ----

std::vector<AudioDevice> AudioDevices::all() {
    AudioSystem& system = audioSystem();
    std::vector<AudioDevice> devices;
    const auto ids = readProperty<ObjectList>(system, kAudioObjectSystem, {kPropDevices});
    if (!ids) return devices;
    for (AudioObjectId id : *ids) {
        auto uid = readProperty<std::string>(system, id, {kPropDeviceUID});
        if (!uid || isMixerUID(*uid)) continue;
        AudioDevice device;
        device.id = id;
        device.uid = std::move(*uid);
        device.name = readProperty<std::string>(system, id, {kPropName}).value_or("Unknown");
        device.outputChannels = outputChannelCount(system, id);
        device.transportType = readProperty<uint32_t>(system, id, {kPropTransportType}).value_or(0);
        device.sampleRate = readProperty<double>(system, id, {kPropNominalRate}).value_or(0.0);
        devices.push_back(std::move(device));
    }
    return devices;
}

std::vector<AudioDevice> AudioDevices::outputs() {
    std::vector<AudioDevice> result;
    for (AudioDevice& device : all()) {
        if (device.outputChannels < 1 || isCaptureDevice(device) ||
            startsWith(device.name, "CADefaultDeviceAggregate") ||
            startsWith(device.uid, airplaySinkPrefix)) {
            continue;
        }
        result.push_back(std::move(device));
    }
    return result;
}

std::vector<AudioObjectId> AudioDevices::visibleDeviceIDs() {
    AudioSystem& system = audioSystem();
    std::vector<AudioObjectId> result;
    const auto ids = readProperty<ObjectList>(system, kAudioObjectSystem, {kPropDevices});
    if (!ids) return result;
    for (AudioObjectId id : *ids) {
        const auto uid = readProperty<std::string>(system, id, {kPropDeviceUID});
        if (uid && isMixerUID(*uid)) continue;
        result.push_back(id);
    }
    return result;
}

std::optional<AudioDevice> AudioDevices::find(const std::string& uid) {
    for (AudioDevice& device : all()) {
        if (device.uid == uid) return std::move(device);
    }
    return std::nullopt;
}

// ---- the capture driver ----

void AudioDevices::setCaptureDriverName(const std::string& name) {
    std::lock_guard lock(driverNameMutex());
    driverNameStorage() = name.empty() ? std::string(captureDeviceName) : name;
}

std::string AudioDevices::captureDriverName() {
    std::lock_guard lock(driverNameMutex());
    return driverNameStorage();
}

namespace {

bool isNamedDriver(const AudioDevice& device, const std::string& driverName) {
    return device.uid == AudioDevices::captureDeviceUID ||
           device.name == AudioDevices::captureDeviceName || device.name == driverName ||
           device.uid == driverName;
}

// The name a server gave the sink asked for under the driver's name, where it did not keep it
// (PulseAudio's "My_Sink" for "My Sink").
bool isServerNamedDriver(const AudioDevice& device, const std::string& driverName) {
    return isServerSinkNameOf(device.uid, driverName);
}

}  // namespace

bool AudioDevices::namesCaptureDriver(const std::string& uid) {
    const std::string driverName = captureDriverName();
    return uid == captureDeviceUID || uid == driverName || isServerSinkNameOf(uid, driverName);
}

std::optional<AudioDevice> AudioDevices::captureDevice() {
    return captureDevice(all());
}

std::optional<AudioDevice> AudioDevices::captureDevice(const std::vector<AudioDevice>& devices) {
    const std::string driverName = captureDriverName();
    for (const AudioDevice& device : devices) {
        if (isNamedDriver(device, driverName)) return device;
    }
    for (const AudioDevice& device : devices) {
        if (isServerNamedDriver(device, driverName)) return device;
    }
    // Only the two-channel build is a fallback: wider builds are someone's routing setup.
    for (const AudioDevice& device : devices) {
        if (startsWith(device.name, "BlackHole 2ch")) return device;
    }
    return std::nullopt;
}

bool AudioDevices::isCaptureDevice(const AudioDevice& device) {
    const std::string driverName = captureDriverName();
    return isNamedDriver(device, driverName) || isServerNamedDriver(device, driverName) ||
           startsWith(device.name, "BlackHole");
}

// ---- latency and volume ----

double AudioDevices::reportedLatencyMs(AudioObjectId device) {
    AudioSystem& system = audioSystem();
    const auto rate = readProperty<double>(system, device, {kPropNominalRate});
    if (!rate || !(*rate > 0) || !std::isfinite(*rate)) return 0;
    double frames =
        readProperty<uint32_t>(system, device, {kPropLatency, kScopeOutput}).value_or(0);
    const auto streams = readProperty<ObjectList>(system, device, {kPropStreams, kScopeOutput});
    if (streams && !streams->empty()) {
        frames += readProperty<uint32_t>(system, streams->front(), {kPropLatency}).value_or(0);
    }
    return frames / *rate * 1000.0;
}

std::vector<uint32_t> AudioDevices::volumeElements(AudioObjectId device) {
    AudioSystem& system = audioSystem();
    std::vector<uint32_t> elements;
    for (uint32_t element : volumeElementsTried) {
        const PropertyAddress address{kPropVolumeScalar, kScopeOutput, element};
        if (system.hasProperty(device, address) && propertyIsSettable(system, device, address)) {
            elements.push_back(element);
        }
    }
    return elements;
}

std::optional<float> AudioDevices::volume(AudioObjectId device) {
    const std::vector<uint32_t> elements = volumeElements(device);
    if (elements.empty()) return std::nullopt;
    return readProperty<float>(audioSystem(), device,
                               {kPropVolumeScalar, kScopeOutput, elements.front()});
}

std::optional<float> AudioDevices::volumeLinear(AudioObjectId device) {
    AudioSystem& system = audioSystem();
    const std::vector<uint32_t> elements = volumeElements(device);
    if (elements.empty()) return std::nullopt;
    const auto scalar =
        readProperty<float>(system, device, {kPropVolumeScalar, kScopeOutput, elements.front()});
    if (!scalar) return std::nullopt;
    const PropertyAddress decibelsAddress{kPropVolumeDecibels, kScopeOutput, elements.front()};
    std::optional<float> decibels;
    if (system.hasProperty(device, decibelsAddress)) {
        decibels = readProperty<float>(system, device, decibelsAddress);
    }
    if (!decibels) {
        const PropertyAddress convert{kPropVolumeScalarToDecibels, kScopeOutput, elements.front()};
        if (!system.hasProperty(device, convert)) return *scalar;
        const PropertyValue qualifier{*scalar};
        decibels = readProperty<float>(system, device, convert, &qualifier);
        if (!decibels) return *scalar;
    }
    return linearGain(*decibels);
}

void AudioDevices::setVolume(AudioObjectId device, float scalar) {
    if (std::isnan(scalar)) return;
    AudioSystem& system = audioSystem();
    for (uint32_t element : volumeElements(device)) {
        system.setProperty(device, {kPropVolumeScalar, kScopeOutput, element},
                           PropertyValue{scalar});
    }
}

DeviceVolumeLevels AudioDevices::volumeLevels(AudioObjectId device) {
    // More channels than any device has: the first element without a volume ends the list.
    constexpr uint32_t kMostElements = 64;
    AudioSystem& system = audioSystem();
    DeviceVolumeLevels levels;
    for (uint32_t element = 0; element <= kMostElements; ++element) {
        const PropertyAddress address{kPropVolumeScalar, kScopeOutput, element};
        if (!system.hasProperty(device, address)) {
            if (element == 0) continue;  // a device with per-channel volumes only
            break;
        }
        if (!propertyIsSettable(system, device, address)) continue;
        const auto scalar = readProperty<float>(system, device, address);
        if (scalar && std::isfinite(*scalar)) levels.push_back({element, *scalar});
    }
    return levels;
}

bool AudioDevices::setVolumeLevels(AudioObjectId device, const DeviceVolumeLevels& levels) {
    AudioSystem& system = audioSystem();
    bool all = true;
    for (const DeviceVolumeLevel& level : levels) {
        if (system.setProperty(device, {kPropVolumeScalar, kScopeOutput, level.element},
                               PropertyValue{level.scalar}) != kAudioNoError) {
            all = false;
        }
    }
    return all;
}

float AudioDevices::linearGain(float decibels) {
    if (!(decibels > -63.5f)) return 0.0f;
    return std::pow(10.0f, decibels / 20.0f);
}

std::optional<std::string> AudioDevices::string(AudioObjectId object, uint32_t selector) {
    return readProperty<std::string>(audioSystem(), object, {selector});
}

// ---- words and kinds ----

std::string AudioDevices::transportLabel(uint32_t transport) {
    switch (transport) {
        case kTransportBuiltIn:
            return "Built-in";
        case kTransportBluetooth:
        case kTransportBluetoothLE:
            return "Bluetooth";
        case kTransportDisplayPort:
            return "DisplayPort";
        case kTransportHDMI:
            return "HDMI";
        case kTransportFireWire:
            return "FireWire";
        case kTransportAirPlay:
            return "AirPlay";
        case kTransportPCI:
            return "PCI";
        case kTransportThunderbolt:
            return "Thunderbolt";
        case kTransportUSB:
            return "USB";
        case kTransportVirtual:
            return "Virtual";
        case kTransportAggregate:
            return "Aggregate";
        default:
            return "Audio";
    }
}

void AudioDevices::setWordLookup(WordLookup lookup) {
    wordLookup().store(lookup);
}

std::string AudioDevices::shownTransport(const std::string& word) {
    const char* comment = nullptr;
    if (word == "Built-in" || word == "Aggregate" || word == "Virtual") {
        comment = "A sound output's transport";
    } else if (word == "Audio") {
        comment = "A sound output's transport, when it is unknown";
    }
    const WordLookup lookup = wordLookup().load();
    if (!comment || !lookup) return word;
    return lookup(word, comment);
}

DeviceKind AudioDevices::kind(uint32_t transport, const std::string& name) {
    const std::string n = lowered(name);
    const bool earbud = std::any_of(earbudWords.begin(), earbudWords.end(),
                                    [&n](const char* word) { return contains(n, word); });
    const bool headphone = contains(n, "headphone") || contains(n, "headset");
    switch (transport) {
        case kTransportBuiltIn:
            return headphone ? DeviceKind::headphones : DeviceKind::builtin;
        case kTransportDisplayPort:
        case kTransportHDMI:
            return DeviceKind::display;
        case kTransportFireWire:
        case kTransportPCI:
        case kTransportThunderbolt:
        case kTransportUSB:
            if (contains(n, "display") || contains(n, "monitor")) return DeviceKind::display;
            if (earbud) return DeviceKind::earbuds;
            if (headphone) return DeviceKind::headphones;
            return DeviceKind::interface;
        default:
            if (earbud) return DeviceKind::earbuds;
            if (headphone) return DeviceKind::headphones;
            return DeviceKind::speaker;
    }
}

}  // namespace ondrel
