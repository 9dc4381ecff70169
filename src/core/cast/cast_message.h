#pragma once
// One message of the Cast channel (protocol version 2): the record written as protocol-buffer
// fields, its 4-byte length-prefixed frame, the accumulating frame reader and the JSON view of
// the payload. Pure data transformation; values are copied freely between threads.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

struct CastMessage {
    // Received records longer than this end the stream; nothing sent comes near it.
    static constexpr uint32_t maxRecordBytes = 1'048'576;

    std::string source;       // "sender-0" on everything this system sends
    std::string destination;  // "receiver-0" or a running application's transport id
    std::string namespace_;   // the channel namespace (a keyword in C++, hence the underscore)
    std::string payload;      // a JSON text

    bool operator==(const CastMessage&) const = default;

    // Base-128 varint, least significant group first (1 to 10 bytes).
    static std::string varint(uint64_t value);
    // The record: version 0, source, destination, namespace, payload type 0 (text), payload.
    std::string encoded() const;
    // The record behind its length as a 4-byte big-endian number.
    std::string framed() const;
    // One record's bytes to a message; none when the bytes are not a valid record. Unknown
    // fields are skipped; text fields are repaired to valid UTF-8.
    static std::optional<CastMessage> decode(std::string_view bytes);

    // The payload as a JSON object; an empty object when it is not JSON or not an object.
    nlohmann::json json() const;
};

// Bytes received on a connection that do not yet form a whole frame. A value; one per
// connection, used on the thread that reads it.
struct CastFrameReader {
    std::string buffer;

    // Adds received bytes and gives the messages of every frame they complete, in order
    // (possibly none). None at all when the stream is corrupt (a frame over the size limit,
    // or a record that does not decode); the reader is not used again after that.
    std::optional<std::vector<CastMessage>> append(std::string_view bytes);
};

}  // namespace ondrel
