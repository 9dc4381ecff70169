#include "core/netout/name_order.h"

#include <locale>
#include <stdexcept>

#include "platform/text/utf8.h"

namespace ondrel {

namespace {

const std::locale& userLocale() {
    static const std::locale locale = [] {
        try {
            return std::locale("");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

std::wstring foldedWide(std::string_view text) {
    std::wstring wide;
    const std::string valid = decodeUtf8Lossy(text);
    for (size_t i = 0; i < valid.size();) {
        // Well-formed by now: the lead byte gives the length.
        const auto lead = static_cast<unsigned char>(valid[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        }
        wide.push_back(static_cast<wchar_t>(c));
        i += length;
    }
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(userLocale());
    ctype.tolower(wide.data(), wide.data() + wide.size());
    // Letters the locale does not fold (a plain "C" locale) still compare without case.
    for (wchar_t& c : wide) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return wide;
}

}  // namespace

int compareNamesForList(std::string_view a, std::string_view b) {
    const std::wstring left = foldedWide(a);
    const std::wstring right = foldedWide(b);
    const auto& collate = std::use_facet<std::collate<wchar_t>>(userLocale());
    return collate.compare(left.data(), left.data() + left.size(), right.data(),
                           right.data() + right.size());
}

}  // namespace ondrel
