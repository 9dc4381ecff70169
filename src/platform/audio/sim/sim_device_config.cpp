#include "platform/audio/sim/sim_device_config.h"

namespace ondrel {

SimDeviceConfig SimDeviceConfig::output(std::string uid, std::string name, double rateHz) {
    SimDeviceConfig config;
    config.uid = std::move(uid);
    config.name = std::move(name);
    config.nominalRateHz = rateHz;
    return config;
}

SimDeviceConfig SimDeviceConfig::captureDriver() {
    SimDeviceConfig config;
    config.uid = "Ondrel_UID";
    config.name = "Ondrel";
    config.transport = kTransportVirtual;
    config.nominalRateHz = 48000;
    config.rateSettable = false;
    config.outputChannels = 2;
    config.inputChannels = 2;
    return config;
}

SimDeviceConfig SimDeviceConfig::microphone(std::string uid, std::string name) {
    SimDeviceConfig config;
    config.uid = std::move(uid);
    config.name = std::move(name);
    config.transport = kTransportBuiltIn;
    config.outputChannels = 0;
    config.inputChannels = 1;
    config.volumeElements = {};
    config.bufferFrames = 480;
    return config;
}

}  // namespace ondrel
