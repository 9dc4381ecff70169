#pragma once
// The Sendspin vocabulary: every JSON text message the server and the client build and read,
// the binary audio chunk, and the protocol's microsecond clock. Pure functions, callable from
// any thread at once. Builders never throw ("{}" when the JSON cannot be written); readers
// answer malformed input with an absent result.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ondrel::SendspinProtocol {

// The first byte of every binary audio chunk.
inline constexpr uint8_t audioChunkType = 4;
// How much later than a chunk's play-at time a client plays it.
inline constexpr double clientHeadroomMs = 200.0;

// A message type that the reader does not know, carried with its type string.
struct Other {
    std::string type;
    bool operator==(const Other&) const = default;
};

// Client messages, as the server reads them.
struct ClientHello {
    std::string clientID;
    std::string name;
    bool operator==(const ClientHello&) const = default;
};
struct ClientTime {
    int64_t clientTransmitted = 0;  // µs, client clock
    bool operator==(const ClientTime&) const = default;
};
struct ClientState {
    std::optional<std::string> player;  // "player" / "state"
    bool operator==(const ClientState&) const = default;
};
struct ClientGoodbye {
    std::optional<std::string> reason;
    bool operator==(const ClientGoodbye&) const = default;
};
using ClientMessage = std::variant<ClientHello, ClientTime, ClientState, ClientGoodbye, Other>;

// Server messages, as the client reads them.
struct ServerTime {
    int64_t clientTransmitted = 0;  // µs, client clock, echoed
    int64_t serverReceived = 0;     // µs, server clock
    int64_t serverTransmitted = 0;  // µs, server clock
    bool operator==(const ServerTime&) const = default;
};
struct StreamStart {
    int sampleRate = 48000;
    int channels = 2;
    int bitDepth = 16;
    bool operator==(const StreamStart&) const = default;
};
struct ServerState {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::string> artworkURL;
    bool operator==(const ServerState&) const = default;
};
struct ServerHello {
    bool operator==(const ServerHello&) const = default;
};
struct StreamEnd {
    bool operator==(const StreamEnd&) const = default;
};
using ServerMessage =
    std::variant<ServerTime, StreamStart, ServerState, Other, ServerHello, StreamEnd>;

// One binary audio message: when its first frame is due (µs, server clock) and its PCM
// (signed 16-bit little-endian, interleaved by frame).
struct AudioChunk {
    int64_t playAtUs = 0;
    std::vector<uint8_t> pcm;
    bool operator==(const AudioChunk&) const = default;
};

// The monotonic clock in whole microseconds (virtual while a test clock is installed).
int64_t nowUs();

// Server messages.
std::string serverHello(std::string_view serverID, std::string_view name);
std::string serverTime(int64_t clientTransmitted, int64_t received, int64_t transmitted);
std::string streamStart(int sampleRate, int channels, int bitDepth, int64_t at);
std::string streamEnd();
std::string serverState(std::string_view title, std::string_view artist, std::string_view album,
                        const std::optional<std::string>& artworkURL, int64_t at);
// One chunk: the type byte, the play-at time big-endian, then the PCM unchanged. Makes exactly
// one buffer of 9 + PCM bytes.
std::vector<uint8_t> audioChunk(int64_t playAtUs, std::span<const uint8_t> pcm);

// Client messages (the phone's side).
std::string clientHello(std::string_view clientID, std::string_view name);
std::string clientTime(int64_t transmittedUs);
std::string clientGoodbye(std::string_view reason);

// Readers.
std::optional<ClientMessage> parse(std::string_view text);
std::optional<ServerMessage> parseServer(std::string_view text);
std::optional<AudioChunk> parseAudioChunk(std::span<const uint8_t> data);

}  // namespace ondrel::SendspinProtocol
