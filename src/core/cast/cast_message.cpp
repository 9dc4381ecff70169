#include "core/cast/cast_message.h"

#include <map>

#include "platform/text/utf8.h"

namespace ondrel {
namespace {

void appendText(std::string& out, uint8_t tag, std::string_view text) {
    out.push_back(static_cast<char>(tag));
    out += CastMessage::varint(text.size());
    out.append(text);
}

// Reads a varint of at most 10 bytes at `pos`. False when it runs past the end or still
// continues after its 10th byte.
bool readVarint(std::string_view bytes, size_t& pos, uint64_t& value) {
    value = 0;
    for (int i = 0; i < 10; ++i) {
        if (pos >= bytes.size()) return false;
        const auto byte = static_cast<uint8_t>(bytes[pos++]);
        value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

uint32_t readBigEndian32(std::string_view bytes) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[i]);
    return value;
}

}  // namespace

std::string CastMessage::varint(uint64_t value) {
    std::string out;
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value != 0);
    return out;
}

std::string CastMessage::encoded() const {
    std::string out;
    out.reserve(16 + source.size() + destination.size() + namespace_.size() + payload.size());
    out.push_back(0x08);  // protocol version 0
    out.push_back(0x00);
    appendText(out, 0x12, source);
    appendText(out, 0x1A, destination);
    appendText(out, 0x22, namespace_);
    out.push_back(0x28);  // payload type 0: text
    out.push_back(0x00);
    appendText(out, 0x32, payload);
    return out;
}

std::string CastMessage::framed() const {
    const std::string record = encoded();
    const auto length = static_cast<uint32_t>(record.size());
    std::string out;
    out.reserve(4 + record.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(length >> shift));
    out += record;
    return out;
}

std::optional<CastMessage> CastMessage::decode(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    std::map<uint64_t, std::string> texts;  // only the fields the message keeps
    size_t pos = 0;
    while (pos < bytes.size()) {
        uint64_t key = 0;
        if (!readVarint(bytes, pos, key)) return std::nullopt;
        const uint64_t field = key >> 3;
        switch (key & 7) {
            case 0: {
                uint64_t ignored = 0;
                if (!readVarint(bytes, pos, ignored)) return std::nullopt;
                break;
            }
            case 1:
            case 5: {
                // A fixed-width value cut short ends the record; what was read still counts.
                const size_t width = (key & 7) == 1 ? 8 : 4;
                if (bytes.size() - pos <= width) {
                    pos = bytes.size();
                    break;
                }
                pos += width;
                break;
            }
            case 2: {
                uint64_t length = 0;
                if (!readVarint(bytes, pos, length)) return std::nullopt;
                if (length > bytes.size() - pos) return std::nullopt;
                if (field == 2 || field == 3 || field == 4 || field == 6) {
                    texts[field] = decodeUtf8Lossy(bytes.substr(pos, length));
                }
                pos += length;
                break;
            }
            default:
                return std::nullopt;  // groups (3, 4) and the unused types 6, 7
        }
    }
    if (!texts.contains(2) || !texts.contains(3) || !texts.contains(4)) return std::nullopt;
    CastMessage message;
    message.source = std::move(texts[2]);
    message.destination = std::move(texts[3]);
    message.namespace_ = std::move(texts[4]);
    if (auto it = texts.find(6); it != texts.end()) message.payload = std::move(it->second);
    return message;
}

nlohmann::json CastMessage::json() const {
    nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return nlohmann::json::object();
    return parsed;
}

std::optional<std::vector<CastMessage>> CastFrameReader::append(std::string_view bytes) {
    buffer.append(bytes);
    std::vector<CastMessage> messages;
    size_t consumed = 0;
    for (;;) {
        const std::string_view rest = std::string_view(buffer).substr(consumed);
        if (rest.size() < 4) break;
        const uint32_t length = readBigEndian32(rest);
        if (length > CastMessage::maxRecordBytes) return std::nullopt;
        if (rest.size() - 4 < length) break;
        auto message = CastMessage::decode(rest.substr(4, length));
        consumed += 4 + static_cast<size_t>(length);
        if (!message) return std::nullopt;
        messages.push_back(std::move(*message));
    }
    buffer.erase(0, consumed);
    return messages;
}

}  // namespace ondrel
