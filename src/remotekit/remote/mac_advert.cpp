#include "remotekit/remote/mac_advert.h"

namespace ondrel {

MacAdvert::TXT MacAdvert::txt(const std::string& macID, const std::optional<GuestLink>& guestLink) {
    TXT record{{"id", macID}};
    if (guestLink) record["guest"] = guestLink->joinURL();
    return record;
}

std::optional<std::string> MacAdvert::macID(const TXT& record) {
    const auto it = record.find("id");
    if (it == record.end()) return std::nullopt;
    return it->second;
}

std::optional<GuestLink> MacAdvert::guestLink(const TXT& record) {
    const auto it = record.find("guest");
    if (it == record.end()) return std::nullopt;
    return GuestLink::fromJoinURL(it->second);
}

}  // namespace ondrel
