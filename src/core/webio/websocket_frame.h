#pragma once
// The WebSocket frame layer of every Sendspin peer: encoding one frame, an incremental parser
// that turns received bytes into frames, and the opening handshake's accept key. What a frame
// means (control frames, message assembly, limits, close codes) is the connection's affair.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

struct WebSocketFrame {
    WebSocketFrame() = delete;

    // The opcodes this side writes.
    enum class Opcode : uint8_t {
        continuation = 0x0,
        text = 0x1,
        binary = 0x2,
        close = 0x8,
        ping = 0x9,
        pong = 0xA,
    };

    // One received frame, payload already unmasked. The opcode, the mask bit and the three
    // reserved bits are as sent, unchecked.
    struct Frame {
        bool fin = true;
        uint8_t opcode = 0;
        std::vector<uint8_t> payload;
        bool masked = false;
        uint8_t reserved = 0;  // RSV1..RSV3 as the low three bits
        bool operator==(const Frame&) const = default;
    };

    // Owned by the one thread that reads a connection.
    class Parser {
      public:
        explicit Parser(int64_t maxPayload) : maxPayload_(maxPayload < 0 ? 0 : maxPayload) {}

        // Adds received bytes and returns every frame they complete, in order; none when a
        // frame declares a payload longer than maxPayload (the parser is then spent).
        std::optional<std::vector<Frame>> append(std::span<const uint8_t> bytes);

        int64_t maxPayload() const { return maxPayload_; }
        // Bytes held that do not yet make a whole frame.
        std::size_t buffered() const { return buffer_.size() - start_; }

      private:
        std::vector<uint8_t> buffer_;
        std::size_t start_ = 0;  // bytes before this are consumed
        int64_t maxPayload_;
    };

    // The bytes of one frame. A mask, when given, is written and applied; servers never mask.
    static std::vector<uint8_t> encode(Opcode opcode, std::span<const uint8_t> payload,
                                       bool fin = true,
                                       const std::optional<std::array<uint8_t, 4>>& mask = {});
    static std::vector<uint8_t> encode(Opcode opcode, std::string_view payload, bool fin = true) {
        return encode(opcode,
                      std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()),
                      fin);
    }

    // The "Sec-WebSocket-Accept" value for a client's "Sec-WebSocket-Key".
    static std::string acceptKey(std::string_view key);
};

}  // namespace ondrel
