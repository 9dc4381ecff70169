#pragma once
// The TXT record of the computer's remote service: its identifier under "id" and, while
// guests can join, the guests' join link under "guest". Written by the computer, read back by
// a browsing phone. Pure functions, any thread.

#include <map>
#include <optional>
#include <string>

#include "remotekit/sendspin/guest_link.h"

namespace ondrel {

struct MacAdvert {
    using TXT = std::map<std::string, std::string>;

    static TXT txt(const std::string& macID, const std::optional<GuestLink>& guestLink);
    // The "id" entry; nothing when it is missing.
    static std::optional<std::string> macID(const TXT& record);
    // The "guest" entry read back as a join link; nothing when it is missing or not one.
    static std::optional<GuestLink> guestLink(const TXT& record);
};

}  // namespace ondrel
