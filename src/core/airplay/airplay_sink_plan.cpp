#include "core/airplay/airplay_sink_plan.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "core/engine/audio_devices.h"

namespace ondrel {

namespace {

std::optional<std::string> sinkTxtValue(const AirPlayReceiver& receiver, const std::string& key) {
    auto found = receiver.txt.find(key);
    if (found == receiver.txt.end()) return std::nullopt;
    return found->second;
}

// "0,1,3" or "UDP,TCP": the pieces, trimmed and upper-cased.
std::set<std::string> sinkTxtList(const std::string& text) {
    std::set<std::string> items;
    std::stringstream split(text);
    for (std::string item; std::getline(split, item, ',');) {
        item.erase(std::remove_if(item.begin(), item.end(),
                                  [](unsigned char c) { return std::isspace(c); }),
                   item.end());
        std::transform(item.begin(), item.end(), item.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (!item.empty()) items.insert(item);
    }
    return items;
}

bool sinkTxtTrue(const std::string& value) {
    const std::set<std::string> words = sinkTxtList(value);
    return words.contains("TRUE") || words.contains("1") || words.contains("YES");
}

// The status flags' "password required" bit (0x80), from "sf" or "flags" ("0x44", "68").
bool sinkFlagsAskPassword(const AirPlayReceiver& receiver) {
    for (const char* key : {"sf", "flags"}) {
        const std::optional<std::string> value = sinkTxtValue(receiver, key);
        if (!value || value->empty()) continue;
        char* end = nullptr;
        const unsigned long flags = std::strtoul(value->c_str(), &end, 0);
        if (end && *end == '\0' && (flags & 0x80)) return true;
    }
    return false;
}

}  // namespace

AirPlaySinkPlan planAirPlaySink(const AirPlayReceiver& receiver) {
    AirPlaySinkPlan plan;
    if (const auto tp = sinkTxtValue(receiver, "tp")) {
        const std::set<std::string> transports = sinkTxtList(*tp);
        if (!transports.empty() && !transports.contains("UDP")) {
            if (transports.contains("TCP")) {
                plan.transport = "tcp";
            } else {
                plan.refusal = "it takes no transport this computer can send";
            }
        }
    }
    if (const auto et = sinkTxtValue(receiver, "et")) {
        const std::set<std::string> kinds = sinkTxtList(*et);
        if (!kinds.empty() && !kinds.contains("0")) {
            if (kinds.contains("1")) {
                plan.encryption = "RSA";
            } else {
                plan.refusal = "it takes only encryption this computer cannot send";
            }
        }
    }
    if (const auto cn = sinkTxtValue(receiver, "cn")) {
        const std::set<std::string> codecs = sinkTxtList(*cn);
        if (!codecs.empty() && !codecs.contains("0")) {
            plan.refusal = "it takes no uncompressed sound";
        }
    }
    const std::optional<std::string> pw = sinkTxtValue(receiver, "pw");
    plan.needsPassword = (pw && sinkTxtTrue(*pw)) || sinkFlagsAskPassword(receiver);
    return plan;
}

std::string airplaySinkUID(const std::string& receiverID) {
    std::string uid = AudioDevices::airplaySinkPrefix;
    uint32_t hash = 2166136261u;  // FNV-1a: ids that reduce alike still differ
    for (unsigned char c : receiverID) {
        uid += (std::isalnum(c) || c == '-' || c == '_') ? static_cast<char>(c) : '_';
        hash = (hash ^ c) * 16777619u;
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, ".%08x", hash);
    return uid + tail;
}

}  // namespace ondrel
