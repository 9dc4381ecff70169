// libFuzzer target: the WebSocket frame parser fed in pieces, as a socket would deliver them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/webio/websocket_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses how the rest is split into reads.
    const std::size_t piece = 1 + data[0] % 64;
    ondrel::WebSocketFrame::Parser parser(4096);
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        const auto frames = parser.append(std::span(data + at, n));
        if (!frames) return 0;
        for (const auto& frame : *frames) {
            if (frame.payload.size() > 4096 || frame.opcode > 15) std::abort();
            if (frame.reserved > 7) std::abort();
            // What the parser gives back re-encodes to a frame it reads the same way (this
            // side never writes reserved bits).
            const auto again = ondrel::WebSocketFrame::encode(
                static_cast<ondrel::WebSocketFrame::Opcode>(frame.opcode), frame.payload, frame.fin,
                frame.masked ? std::optional(std::array<uint8_t, 4>{data[0], 1, 2, 3})
                             : std::nullopt);
            ondrel::WebSocketFrame::Parser check(4096);
            const auto back = check.append(again);
            auto expected = frame;
            expected.reserved = 0;
            if (!back || back->size() != 1 || (*back)[0] != expected) std::abort();
        }
        // The buffer never holds more than one partial frame.
        if (parser.buffered() > 4096 + 14 + piece) std::abort();
    }
    return 0;
}
