#pragma once
// Guest names come from phones on the network: any bytes at all. Before a name is stored
// or shown it is made into plain, valid UTF-8 text that cannot reorder or hide the text
// around it, and it is cut between characters as a person sees them, never inside one.

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel {

struct GuestName {
    // The longest name kept from a guest's hello, in characters as a person sees them.
    static constexpr std::size_t maxCharacters = 40;
    // Shown in place of a name that is empty once cleaned.
    static constexpr std::string_view fallback = "Guest";

    // The name from a hello as the guest server stores it: cleaned, trimmed of white
    // space and line breaks, cut to `maxCharacters`, and `fallback` when nothing is left.
    static std::string fromHello(std::string_view raw);

    // A stored name as the party list shows it: cleaned and trimmed (not cut), `fallback`
    // when nothing is left.
    static std::string shown(std::string_view stored);
};

}  // namespace ondrel
