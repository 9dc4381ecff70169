#pragma once
// Where a Sendspin stream sends: an object that holds WebSocket connections, each known by
// its connection id. Both calls return at once; a message for an id that the transport no
// longer holds is dropped without a word, and a full audio queue refuses the chunk.
// Implemented by the guest server and the Sendspin WebSocket server; callable from any thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace ondrel {

class SendspinTransport {
  public:
    virtual ~SendspinTransport() = default;
    virtual void sendText(std::string_view text, int64_t connection) = 0;
    virtual void sendBinary(std::span<const uint8_t> data, int64_t connection) = 0;
};

}  // namespace ondrel
