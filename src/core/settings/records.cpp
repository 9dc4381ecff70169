// JSON forms of the persisted records: OutputSettings (member by member, naming the members
// that do not read), RememberedOutput (lenient) and AirPlayCredential.
#include "core/settings/airplay_credential.h"
#include "core/settings/output_settings.h"
#include "core/settings/remembered_output.h"

namespace ondrel {

namespace {

// Reads one member into `out` when it is present and readable; a member of the wrong kind
// leaves the default and is named in `unreadable`.
template <typename T, typename Reader>
void checkedField(const Json& object, const char* key, T& out, Reader read,
                  std::vector<std::string>* unreadable) {
    const Json* member = presentMember(object, key);
    if (!member) return;
    if (auto value = read(*member)) {
        out = std::move(*value);
    } else if (unreadable) {
        unreadable->push_back(key);
    }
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

std::optional<OutputSettings> OutputSettings::fromJson(const Json& value,
                                                       std::vector<std::string>* unreadable) {
    if (!value.is_object()) return std::nullopt;
    OutputSettings s;
    const auto text = optionalOf(readString);
    checkedField(value, "deviceUID", s.deviceUID, text, unreadable);
    checkedField(value, "deviceName", s.deviceName, text, unreadable);
    checkedField(value, "airplayID", s.airplayID, text, unreadable);
    checkedField(value, "airplayName", s.airplayName, text, unreadable);
    checkedField(value, "castID", s.castID, text, unreadable);
    checkedField(value, "castName", s.castName, text, unreadable);
    checkedField(value, "delayMs", s.delayMs, readDouble, unreadable);
    checkedField(value, "volume", s.volume, readDouble, unreadable);
    checkedField(value, "muted", s.muted, readBool, unreadable);
    checkedField(value, "collapsed", s.collapsed, readBool, unreadable);
    checkedField(value, "disabled", s.disabled, readBool, unreadable);
    checkedField(value, "order", s.order, optionalOf(readInteger), unreadable);
    checkedField(value, "hue", s.hue, optionalOf(readInteger), unreadable);
    checkedField(value, "measuredLatencyMs", s.measuredLatencyMs, readDouble, unreadable);
    checkedField(value, "latencySource", s.latencySource, readString, unreadable);
    checkedField(value, "eq", s.eq, readEQ, unreadable);
    checkedField(value, "place", s.place, optionalOf(readPlace), unreadable);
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
