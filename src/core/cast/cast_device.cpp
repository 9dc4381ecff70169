#include "core/cast/cast_device.h"

#include "platform/text/utf8.h"

namespace ondrel {
namespace {

std::string value(const std::map<std::string, std::string>& txt, const char* key) {
    const auto it = txt.find(key);
    return it == txt.end() ? std::string() : it->second;
}

}  // namespace

std::optional<CastDevice> CastDevice::from(const std::string& instanceName,
                                           const std::map<std::string, std::string>& txt) {
    const std::string id = value(txt, "id");
    if (id.empty()) return std::nullopt;  // a service without a Cast identity is no device

    CastDevice device;
    device.id = id;
    const std::string friendly = value(txt, "fn");
    const std::string_view trimmed = trimSpaces(friendly);
    device.name = trimmed.empty() ? instanceName : std::string(trimmed);
    device.model = value(txt, "md");
    const std::string playing = value(txt, "rs");
    const std::string_view busy = trimSpaces(playing);
    if (value(txt, "st") == "1" && !busy.empty()) device.busyWith = std::string(busy);
    return device;
}

}  // namespace ondrel
