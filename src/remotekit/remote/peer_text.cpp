#include "remotekit/remote/peer_text.h"

#include "platform/text/name_text.h"

namespace ondrel {

bool isSafePhoneID(std::string_view phoneID) {
    if (phoneID.empty() || phoneID.size() > maxPhoneIDBytes) return false;
    for (char c : phoneID) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::string cleanPeerName(std::string_view name, size_t maxCharacters) {
    // A peer's name is shown on one line, so its line breaks go rather than turning into spaces.
    return NameText::prefix(NameText::cleaned(name, NameText::LineBreaks::dropped), maxCharacters);
}

}  // namespace ondrel
