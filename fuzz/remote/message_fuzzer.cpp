// Reads arbitrary lines as phone and computer messages. Whatever reads must write again and
// read back to the same value; nothing may crash or grow without bound.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "remotekit/remote/mac_message.h"
#include "remotekit/remote/phone_message.h"

namespace {

template <class T>
void roundTrip(std::string_view line) {
    const auto message = ondrel::tryFromWireText<T>(line);
    if (!message) return;
    std::string text;
    try {
        text = ondrel::toWireText(*message);
    } catch (const ondrel::JsonEncodeError&) {
        abort();  // nothing read from JSON is non-finite
    }
    if (text.find('\n') != std::string::npos) abort();
    const auto again = ondrel::tryFromWireText<T>(text);
    if (!again || !(*again == *message)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    roundTrip<ondrel::PhoneMessage>(line);
    roundTrip<ondrel::MacMessage>(line);
    return 0;
}
