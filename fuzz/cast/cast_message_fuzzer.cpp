// Feeds arbitrary bytes to the Cast frame reader in pieces, as a socket delivers them. Every
// message it reads must frame again and read back to the same message; the reader never holds
// more than one unfinished frame, and a JSON payload is read without throwing.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/cast/cast_message.h"
#include "platform/text/utf8.h"

namespace {

void checkMessage(const ondrel::CastMessage& message) {
    for (const std::string* text :
         {&message.source, &message.destination, &message.namespace_, &message.payload}) {
        if (!ondrel::isValidUtf8(*text)) abort();
    }
    ondrel::CastFrameReader again;
    const auto back = again.append(message.framed());
    if (!back || back->size() != 1 || !((*back)[0] == message) || !again.buffer.empty()) abort();
    const auto json = message.json();
    if (!json.is_object()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    // The whole input as one record.
    if (const auto message = ondrel::CastMessage::decode(bytes)) checkMessage(*message);

    // The input as a stream, split into reads by the first byte.
    const size_t piece = 1 + data[0] % 97;
    ondrel::CastFrameReader reader;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const auto messages = reader.append(bytes.substr(at, std::min(piece, bytes.size() - at)));
        if (!messages) return 0;  // corrupt: the connection ends here
        for (const auto& message : *messages) checkMessage(message);
        if (reader.buffer.size() >= 4 + ondrel::CastMessage::maxRecordBytes + piece) abort();
    }
    return 0;
}
