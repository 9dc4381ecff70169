#include "core/airplay/name_order.h"

#include <locale>
#include <stdexcept>

#include "core/airplay/tool_output.h"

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
    const auto decoded = decodeUtf8(text);
    const std::u32string codePoints = decoded ? *decoded : *decodeUtf8(decodeUtf8Lossy(text));
    std::wstring wide(codePoints.begin(), codePoints.end());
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
