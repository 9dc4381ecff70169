#include "core/guestroster/guest_name.h"

#include "platform/text/name_text.h"

namespace ondrel {

std::string GuestName::fromHello(std::string_view raw) {
    std::string name = NameText::prefix(
        NameText::trimmed(NameText::cleaned(raw, NameText::LineBreaks::asSpaces)), maxCharacters);
    return name.empty() ? std::string(fallback) : name;
}

std::string GuestName::shown(std::string_view stored) {
    std::string name = NameText::trimmed(NameText::cleaned(stored, NameText::LineBreaks::asSpaces));
    return name.empty() ? std::string(fallback) : name;
}

}  // namespace ondrel
