#include "core/mixer/stream_arrivals.h"

#include "platform/audio/audio_properties.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/property_access.h"

namespace ondrel {

std::vector<std::pair<uint32_t, std::string>> StreamArrivals::take(
    const std::vector<AppSource>& sources) {
    std::vector<std::pair<uint32_t, std::string>> arrived;
    std::map<uint32_t, uint32_t> devices;
    for (const AppSource& source : sources) {
        for (const AppProcess& process : source.processes) {
            const uint32_t device =
                readProperty<uint32_t>(audioSystem(), process.object, {kPropProcessDevice})
                    .value_or(0);
            devices[process.object] = device;
            auto before = devices_.find(process.object);
            if (before == devices_.end() || before->second != device) {
                arrived.emplace_back(process.object, source.id());
            }
        }
    }
    devices_ = std::move(devices);
    return arrived;
}

}  // namespace ondrel
