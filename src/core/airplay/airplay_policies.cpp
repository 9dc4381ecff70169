// The sender's class operations: reading the tool's fields, the receiver policies taken from
// a receiver's TXT record, conflicting interfaces and the sender name.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "core/airplay/airplay_sender.h"
#include "core/airplay/tool_output.h"

namespace ondrel {

namespace {

std::string txtValue(const AirPlayReceiver& receiver, const std::string& key) {
    const auto found = receiver.txt.find(key);
    return found == receiver.txt.end() ? std::string() : found->second;
}

// "model", else "am", else empty.
std::string modelOf(const AirPlayReceiver& receiver) {
    if (receiver.txt.count("model")) return receiver.txt.at("model");
    if (receiver.txt.count("am")) return receiver.txt.at("am");
    return {};
}

// An optional sign then decimal digits, nothing else.
std::optional<long long> decimalInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The first non-empty piece of a dotted version, as a number.
std::optional<long long> majorVersion(const AirPlayReceiver& receiver, const std::string& key) {
    const auto found = receiver.txt.find(key);
    if (found == receiver.txt.end()) return std::nullopt;
    const std::string& value = found->second;
    size_t start = 0;
    while (start < value.size()) {
        const size_t dot = value.find('.', start);
        const size_t end = dot == std::string::npos ? value.size() : dot;
        if (end > start) return decimalInteger(std::string_view(value).substr(start, end - start));
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> AirPlaySender::field(std::string_view name, std::string_view line) {
    return statusField(name, line);
}

std::optional<double> AirPlaySender::number(std::string_view text) {
    return statusNumber(text);
}

std::optional<double> AirPlaySender::reanchorShiftMs(std::string_view line) {
    return statusReanchorShiftMs(line);
}

bool AirPlaySender::isAppleModel(const AirPlayReceiver& receiver) {
    const std::string model = modelOf(receiver);
    for (const char* prefix : {"Mac", "AppleTV", "AudioAccessory", "iPhone", "iPad"}) {
        if (model.starts_with(prefix)) return true;
    }
    return false;
}

bool AirPlaySender::wantsPIN(const AirPlayReceiver& receiver) {
    const std::string pw = txtValue(receiver, "pw");
    if (pw == "true" || pw == "1") return true;
    const std::string flags = txtValue(receiver, "flags");
    std::string_view text = flags;
    if (text.starts_with("0x")) text.remove_prefix(2);
    if (!text.empty()) {
        bool negative = false;
        if (text.front() == '+' || text.front() == '-') {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        long long value = 0;
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), value, 16);
        if (!text.empty() && error == std::errc() && end == text.data() + text.size()) {
            if (negative) value = -value;
            if ((value & 0x8) != 0 || (value & 0x200) != 0) return true;
        }
    }
    return modelOf(receiver).starts_with("AppleTV");
}

bool AirPlaySender::leadsOwnGroup(const AirPlayReceiver& receiver) {
    if (!isAppleModel(receiver)) return false;
    return txtValue(receiver, "igl") == "1" || txtValue(receiver, "gcgl") == "1" ||
           txtValue(receiver, "gid").find('+') != std::string::npos;
}

bool AirPlaySender::followsReceiverClock(const AirPlayReceiver& receiver) {
    const auto os = majorVersion(receiver, "osvers");
    const auto source = majorVersion(receiver, "srcvers");
    const bool recent = (os && *os > 26) || (source && *source > 979);
    if (!recent) return false;
    const std::string model = modelOf(receiver);
    if (model.starts_with("Mac") || model.starts_with("iMac")) return true;
    return model.starts_with("AudioAccessory") && txtValue(receiver, "igl") == "1" &&
           !receiver.txt.count("pgid") && !receiver.txt.count("tsid");
}

std::vector<std::string> AirPlaySender::conflictingInterfaces() {
    return conflictingInterfaces(interfaceAddresses());
}

std::vector<std::string> AirPlaySender::conflictingInterfaces(
    const std::vector<InterfaceAddress>& addresses) {
    // (network, netmask) -> interface names on it.
    std::map<std::pair<uint32_t, uint32_t>, std::set<std::string>> networks;
    for (const InterfaceAddress& entry : addresses) {
        if (entry.family != InterfaceAddress::Family::ipv4 || !entry.up || entry.loopback ||
            entry.netmask.empty()) {
            continue;
        }
        const std::string& name = entry.interfaceName;
        if (name.starts_with("utun") || name.starts_with("awdl") || name.starts_with("llw")) {
            continue;
        }
        const auto address = parseIPv4(entry.address);
        const auto mask = parseIPv4(entry.netmask);
        if (!address || !mask) continue;
        networks[{*address & *mask, *mask}].insert(name);
    }
    // The first such network in address order, so the answer does not change between calls.
    for (const auto& [network, names] : networks) {
        if (names.size() >= 2) return {names.begin(), names.end()};
    }
    return {};
}

}  // namespace ondrel
