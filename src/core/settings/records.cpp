// JSON forms of the persisted records: OutputSettings (strict), RememberedOutput (lenient) and
// AirPlayCredential.
#include "core/settings/airplay_credential.h"
#include "core/settings/output_settings.h"
#include "core/settings/remembered_output.h"

namespace ondrel {

namespace {

// Reads one member into `out` when it is present. Returns false when it is present but of the
// wrong kind, which fails a strict record.
template <typename T, typename Reader>
bool strictField(const Json& object, const char* key, T& out, Reader read) {
    const Json* member = presentMember(object, key);
    if (!member) return true;
    auto value = read(*member);
    if (!value) return false;
    out = std::move(*value);
    return true;
}

// Reads one member into `out` when it is present and readable; otherwise leaves the default.
template <typename T, typename Reader>
void lenientField(const Json& object, const char* key, T& out, Reader read) {
    const Json* member = presentMember(object, key);
    if (!member) return;
    if (auto value = read(*member)) out = std::move(*value);
}

auto readPlace = [](const Json& v) { return RowPlace::fromJson(v); };
auto readEQ = [](const Json& v) { return EQSettings::fromJson(v); };

// Wraps a reader so that it fills an optional field: std::optional<std::optional<T>>.
template <typename Reader>
auto optionalOf(Reader read) {
    return [read](const Json& v) {
        auto value = read(v);
        using Inner = typename decltype(value)::value_type;
        return value ? std::optional<std::optional<Inner>>(std::optional<Inner>(*value))
                     : std::nullopt;
    };
}

}  // namespace

Json OutputSettings::toJson() const {
    Json out = Json::object();
    if (deviceUID) out["deviceUID"] = *deviceUID;
    if (deviceName) out["deviceName"] = *deviceName;
    if (airplayID) out["airplayID"] = *airplayID;
    if (airplayName) out["airplayName"] = *airplayName;
    if (castID) out["castID"] = *castID;
    if (castName) out["castName"] = *castName;
    out["delayMs"] = jsonNumber(delayMs);
    out["volume"] = jsonNumber(volume);
    out["muted"] = muted;
    out["collapsed"] = collapsed;
    out["disabled"] = disabled;
    if (order) out["order"] = *order;
    if (hue) out["hue"] = *hue;
    out["measuredLatencyMs"] = jsonNumber(measuredLatencyMs);
    out["latencySource"] = latencySource;
    out["eq"] = eq.toJson();
    if (place) out["place"] = place->toJson();
    return out;
}

std::optional<OutputSettings> OutputSettings::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    OutputSettings s;
    const auto text = optionalOf(readString);
    const bool ok = strictField(value, "deviceUID", s.deviceUID, text) &&
                    strictField(value, "deviceName", s.deviceName, text) &&
                    strictField(value, "airplayID", s.airplayID, text) &&
                    strictField(value, "airplayName", s.airplayName, text) &&
                    strictField(value, "castID", s.castID, text) &&
                    strictField(value, "castName", s.castName, text) &&
                    strictField(value, "delayMs", s.delayMs, readDouble) &&
                    strictField(value, "volume", s.volume, readDouble) &&
                    strictField(value, "muted", s.muted, readBool) &&
                    strictField(value, "collapsed", s.collapsed, readBool) &&
                    strictField(value, "disabled", s.disabled, readBool) &&
                    strictField(value, "order", s.order, optionalOf(readInteger)) &&
                    strictField(value, "hue", s.hue, optionalOf(readInteger)) &&
                    strictField(value, "measuredLatencyMs", s.measuredLatencyMs, readDouble) &&
                    strictField(value, "latencySource", s.latencySource, readString) &&
                    strictField(value, "eq", s.eq, readEQ) &&
                    strictField(value, "place", s.place, optionalOf(readPlace));
    if (!ok) return std::nullopt;
    return s;
}

Json RememberedOutput::toJson() const {
    Json out = Json::object();
    out["delayMs"] = jsonNumber(delayMs);
    out["volume"] = jsonNumber(volume);
    out["muted"] = muted;
    out["eq"] = eq.toJson();
    out["measuredLatencyMs"] = jsonNumber(measuredLatencyMs);
    out["latencySource"] = latencySource;
    if (place) out["place"] = place->toJson();
    return out;
}

std::optional<RememberedOutput> RememberedOutput::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    RememberedOutput r;
    lenientField(value, "delayMs", r.delayMs, readDouble);
    lenientField(value, "volume", r.volume, readDouble);
    lenientField(value, "muted", r.muted, readBool);
    lenientField(value, "eq", r.eq, readEQ);
    lenientField(value, "measuredLatencyMs", r.measuredLatencyMs, readDouble);
    lenientField(value, "latencySource", r.latencySource, readString);
    lenientField(value, "place", r.place, optionalOf(readPlace));
    return r;
}

Json AirPlayCredential::toJson() const {
    Json out = Json::object();
    out["dacp"] = dacp;
    out["creds"] = creds;
    return out;
}

std::optional<AirPlayCredential> AirPlayCredential::fromJson(const Json& value) {
    const Json* dacp = presentMember(value, "dacp");
    const Json* creds = presentMember(value, "creds");
    if (!dacp || !creds || !dacp->is_string() || !creds->is_string()) return std::nullopt;
    return AirPlayCredential{dacp->get<std::string>(), creds->get<std::string>()};
}

}  // namespace ondrel
