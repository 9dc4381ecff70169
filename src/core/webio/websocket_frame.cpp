#include "core/webio/websocket_frame.h"

#include "platform/crypto/base64.h"
#include "platform/crypto/crypto.h"
#include "platform/text/utf8.h"

namespace ondrel {

std::vector<uint8_t> WebSocketFrame::encode(Opcode opcode, std::span<const uint8_t> payload,
                                            bool fin,
                                            const std::optional<std::array<uint8_t, 4>>& mask) {
    const uint64_t n = payload.size();
    const uint8_t maskBit = mask ? 0x80 : 0x00;
    std::vector<uint8_t> frame;
    frame.reserve(14 + payload.size());
    frame.push_back(static_cast<uint8_t>((fin ? 0x80 : 0x00) | static_cast<uint8_t>(opcode)));
    if (n < 126) {
        frame.push_back(static_cast<uint8_t>(maskBit | n));
    } else if (n <= 0xFFFF) {
        frame.push_back(maskBit | 126);
        frame.push_back(static_cast<uint8_t>(n >> 8));
        frame.push_back(static_cast<uint8_t>(n));
    } else {
        frame.push_back(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<uint8_t>(n >> shift));
    }
    if (mask) {
        frame.insert(frame.end(), mask->begin(), mask->end());
        for (std::size_t i = 0; i < payload.size(); ++i)
            frame.push_back(payload[i] ^ (*mask)[i % 4]);
    } else {
        frame.insert(frame.end(), payload.begin(), payload.end());
    }
    return frame;
}

std::optional<std::vector<WebSocketFrame::Frame>> WebSocketFrame::Parser::append(
    std::span<const uint8_t> bytes) {
    // Drop the consumed front before growing, so the buffer holds one partial frame at most.
    if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());

    std::vector<Frame> frames;
    for (;;) {
        const uint8_t* p = buffer_.data() + start_;
        const std::size_t available = buffer_.size() - start_;
        if (available < 2) break;
        const uint8_t b0 = p[0];
        const uint8_t b1 = p[1];
        uint64_t length = b1 & 0x7F;
        std::size_t header = 2;
        if (length == 126) {
            if (available < 4) break;
            length = (uint64_t{p[2]} << 8) | p[3];
            header = 4;
        } else if (length == 127) {
            if (available < 10) break;
            length = 0;
            for (int i = 2; i < 10; ++i) length = (length << 8) | p[i];
            header = 10;
        }
        // Checked before any payload arrives; unsigned, so a length with its top bit set fails.
        if (length > static_cast<uint64_t>(maxPayload_)) return std::nullopt;
        const bool masked = (b1 & 0x80) != 0;
        const uint8_t* key = nullptr;
        if (masked) {
            if (available < header + 4) break;
            key = p + header;
            header += 4;
        }
        if (available < header + length) break;
        Frame frame;
        frame.fin = (b0 & 0x80) != 0;
        frame.opcode = b0 & 0x0F;
        frame.masked = masked;
        frame.reserved = (b0 >> 4) & 0x07;
        frame.payload.assign(p + header, p + header + length);
        if (masked) {
            for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= key[i % 4];
        }
        frames.push_back(std::move(frame));
        start_ += header + static_cast<std::size_t>(length);
    }
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return frames;
}

std::string WebSocketFrame::acceptKey(std::string_view key) {
    static constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::string input(trimSpaces(key));
    input.append(kGuid);
    return base64Encode(crypto::sha1(crypto::bytesOf(input)));
}

}  // namespace ondrel
