#include "remotekit/sendspin/sendspin_protocol.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/clock/host_clock.h"

namespace ondrel::SendspinProtocol {
namespace {

using nlohmann::json;

// Compact, keys sorted at every level (the object type is an ordered map), and every "/"
// written as "\/". Outside strings compact JSON has no "/", so escaping the whole text only
// touches strings.
std::string write(const json& message) {
    try {
        const std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
        std::string out;
        out.reserve(text.size() + 8);
        for (char c : text) {
            if (c == '/') out.push_back('\\');
            out.push_back(c);
        }
        return out;
    } catch (...) {
        return "{}";
    }
}

std::string envelope(const char* type, json payload) {
    json message = json::object();
    message["type"] = type;
    message["payload"] = std::move(payload);
    return write(message);
}

// A peer's number as a signed 64-bit count, the fraction cut toward zero. Anything that is
// not a number, or does not fit, is absent: the conversion never sees an out-of-range value.
std::optional<int64_t> int64(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<uint64_t>();
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(value);
    }
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        // 2^63 is exactly representable; every double below it converts safely.
        if (!std::isfinite(value) || value < -9223372036854775808.0 ||
            value >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<int64_t>(value);
    }
    return std::nullopt;
}

// A format field: only a number that is exactly an integer and fits an int.
std::optional<int> exactInt(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    double value;
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        return static_cast<int>(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return static_cast<int>(v);
    }
    value = it->get<double>();
    if (!std::isfinite(value) || value != std::trunc(value) ||
        value < static_cast<double>(std::numeric_limits<int>::min()) ||
        value > static_cast<double>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<std::string> string(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

const json& objectOrEmpty(const json& object, const char* key) {
    static const json empty = json::object();
    const auto it = object.find(key);
    return (it != object.end() && it->is_object()) ? *it : empty;
}

// The envelope: an object whose "type" is a string, and its payload (empty when missing or
// not an object).
struct Envelope {
    std::string type;
    json payload;
};

std::optional<Envelope> open(std::string_view text) {
    json message = json::parse(text.begin(), text.end(), nullptr, false);
    if (message.is_discarded() || !message.is_object()) return std::nullopt;
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return std::nullopt;
    Envelope envelope{type->get<std::string>(), json::object()};
    const auto payload = message.find("payload");
    if (payload != message.end() && payload->is_object()) envelope.payload = std::move(*payload);
    return envelope;
}

json roles() {
    return json::array({"player@v1", "metadata@v1"});
}

}  // namespace

int64_t nowUs() {
    return static_cast<int64_t>(hostTicks() / 1000);
}

std::string serverHello(std::string_view serverID, std::string_view name) {
    return envelope(
        "server/hello",
        {{"server_id", serverID}, {"name", name}, {"version", 1}, {"active_roles", roles()}});
}

std::string serverTime(int64_t clientTransmitted, int64_t received, int64_t transmitted) {
    return envelope("server/time", {{"client_transmitted", clientTransmitted},
                                    {"server_received", received},
                                    {"server_transmitted", transmitted}});
}

std::string streamStart(int sampleRate, int channels, int bitDepth, int64_t at) {
    return envelope("stream/start", {{"server_transmitted", at},
                                     {"player",
                                      {{"codec", "pcm"},
                                       {"sample_rate", sampleRate},
                                       {"channels", channels},
                                       {"bit_depth", bitDepth}}}});
}

std::string streamEnd() {
    return envelope("stream/end", {{"roles", json::array({"player"})}});
}

std::string serverState(std::string_view title, std::string_view artist, std::string_view album,
                        const std::optional<std::string>& artworkURL, int64_t at) {
    json metadata = {{"timestamp", at}, {"title", title}, {"artist", artist}, {"album", album}};
    metadata["artwork_url"] = artworkURL ? json(*artworkURL) : json(nullptr);
    return envelope("server/state", {{"metadata", std::move(metadata)}});
}

std::vector<uint8_t> audioChunk(int64_t playAtUs, std::span<const uint8_t> pcm) {
    std::vector<uint8_t> chunk;
    chunk.reserve(9 + pcm.size());
    chunk.push_back(audioChunkType);
    const auto bits = static_cast<uint64_t>(playAtUs);
    for (int shift = 56; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<uint8_t>(bits >> shift));
    chunk.insert(chunk.end(), pcm.begin(), pcm.end());
    return chunk;
}

std::string clientHello(std::string_view clientID, std::string_view name) {
    json format = {{"codec", "pcm"}, {"channels", 2}, {"sample_rate", 48000}, {"bit_depth", 16}};
    json support = {{"supported_formats", json::array({std::move(format)})},
                    {"buffer_capacity", 1048576},
                    {"supported_commands", json::array()}};
    return envelope("client/hello", {{"client_id", clientID},
                                     {"name", name},
                                     {"version", 1},
                                     {"supported_roles", roles()},
                                     {"player@v1_support", std::move(support)}});
}

std::string clientTime(int64_t transmittedUs) {
    return envelope("client/time", {{"client_transmitted", transmittedUs}});
}

std::string clientGoodbye(std::string_view reason) {
    return envelope("client/goodbye", {{"reason", reason}});
}

std::optional<ClientMessage> parse(std::string_view text) {
    auto message = open(text);
    if (!message) return std::nullopt;
    const json& payload = message->payload;
    const std::string& type = message->type;
    if (type == "client/hello") {
        return ClientHello{string(payload, "client_id").value_or(""),
                           string(payload, "name").value_or("")};
    }
    if (type == "client/time") {
        const auto transmitted = int64(payload, "client_transmitted");
        if (!transmitted) return std::nullopt;
        return ClientTime{*transmitted};
    }
    if (type == "client/state") {
        const auto player = payload.find("player");
        if (player != payload.end() && player->is_object()) {
            return ClientState{string(*player, "state")};
        }
        return ClientState{};
    }
    if (type == "client/goodbye") return ClientGoodbye{string(payload, "reason")};
    return Other{type};
}

std::optional<ServerMessage> parseServer(std::string_view text) {
    auto message = open(text);
    if (!message) return std::nullopt;
    const json& payload = message->payload;
    const std::string& type = message->type;
    if (type == "server/hello") return ServerHello{};
    if (type == "server/time") {
        const auto transmitted = int64(payload, "client_transmitted");
        const auto received = int64(payload, "server_received");
        const auto serverTransmitted = int64(payload, "server_transmitted");
        if (!transmitted || !received || !serverTransmitted) return std::nullopt;
        return ServerTime{*transmitted, *received, *serverTransmitted};
    }
    if (type == "stream/start") {
        const json& player = objectOrEmpty(payload, "player");
        return StreamStart{exactInt(player, "sample_rate").value_or(48000),
                           exactInt(player, "channels").value_or(2),
                           exactInt(player, "bit_depth").value_or(16)};
    }
    if (type == "stream/end") return StreamEnd{};
    if (type == "server/state") {
        const json& metadata = objectOrEmpty(payload, "metadata");
        return ServerState{string(metadata, "title"), string(metadata, "artist"),
                           string(metadata, "album"), string(metadata, "artwork_url")};
    }
    return Other{type};
}

std::optional<AudioChunk> parseAudioChunk(std::span<const uint8_t> data) {
    if (data.size() < 9 || data[0] != audioChunkType) return std::nullopt;
    uint64_t bits = 0;
    for (int i = 1; i <= 8; ++i) bits = (bits << 8) | data[i];
    return AudioChunk{static_cast<int64_t>(bits),
                      std::vector<uint8_t>(data.begin() + 9, data.end())};
}

}  // namespace ondrel::SendspinProtocol
