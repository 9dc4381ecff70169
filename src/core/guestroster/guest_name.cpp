#include "core/guestroster/guest_name.h"

#include "remotekit/guestplay/guest_text.h"

namespace ondrel {

std::string GuestName::fromHello(std::string_view raw) {
    std::string name =
        GuestText::prefix(GuestText::trimmed(GuestText::cleaned(raw)), maxCharacters);
    return name.empty() ? std::string(fallback) : name;
}

std::string GuestName::shown(std::string_view stored) {
    std::string name = GuestText::trimmed(GuestText::cleaned(stored));
    return name.empty() ? std::string(fallback) : name;
}

}  // namespace ondrel
