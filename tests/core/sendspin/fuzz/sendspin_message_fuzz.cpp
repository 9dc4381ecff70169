// libFuzzer target: the Sendspin text and audio readers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "remotekit/sendspin/sendspin_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ondrel::SendspinProtocol::parse(text);
    (void)ondrel::SendspinProtocol::parseServer(text);
    (void)ondrel::SendspinProtocol::parseAudioChunk(std::span(data, size));
    return 0;
}
