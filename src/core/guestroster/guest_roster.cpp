#include "core/guestroster/guest_roster.h"

#include <algorithm>
#include <utility>

#include "core/guestroster/guest_name.h"

namespace ondrel {

std::string_view GuestRoster::rawValue(Status status) {
    switch (status) {
        case Status::member:
            return "member";
        case Status::removed:
            return "removed";
        case Status::full:
            return "full";
        case Status::open:
            return "open";
    }
    return "open";
}

std::optional<GuestRoster::Status> GuestRoster::statusFromRaw(std::string_view raw) {
    for (Status s : {Status::member, Status::removed, Status::full, Status::open}) {
        if (rawValue(s) == raw) return s;
    }
    return std::nullopt;
}

const GuestRoster::Guest* GuestRoster::guest(std::string_view clientID) const {
    auto it = std::find_if(guests_.begin(), guests_.end(),
                           [&](const Guest& g) { return g.clientID == clientID; });
    return it == guests_.end() ? nullptr : &*it;
}

GuestRoster::Guest* GuestRoster::find(std::string_view clientID) {
    return const_cast<Guest*>(std::as_const(*this).guest(clientID));
}

bool GuestRoster::addressFull(std::string_view address) const {
    if (address.empty()) return false;
    const auto there = std::count_if(guests_.begin(), guests_.end(),
                                     [&](const Guest& g) { return g.address == address; });
    return static_cast<std::size_t>(there) >= capPerAddress;
}

GuestRoster::Admission GuestRoster::admit(const std::string& clientID, int connection,
                                          const std::string& address) {
    if (removed_.contains(clientID)) return {Admission::Kind::removed, std::nullopt};
    if (Guest* g = find(clientID)) {
        const std::optional<int> before = g->connection;
        g->connection = connection;
        g->droppedAt.reset();
        if (!address.empty()) g->address = address;
        return {Admission::Kind::returning, before};
    }
    if (guests_.size() >= cap || addressFull(address)) return {Admission::Kind::full, std::nullopt};
    guests_.push_back(Guest{clientID, std::nullopt, connection, std::nullopt, address});
    return {Admission::Kind::newGuest, std::nullopt};
}

bool GuestRoster::named(std::string_view clientID, const std::string& name) {
    Guest* g = find(clientID);
    if (!g) return false;
    const bool first = !g->name.has_value();
    g->name = name;
    return first;
}

GuestRoster::Drop GuestRoster::dropped(int connection, double atSec) {
    auto it = std::find_if(guests_.begin(), guests_.end(),
                           [&](const Guest& g) { return g.connection == connection; });
    if (it == guests_.end()) return {Drop::Kind::none, {}};
    std::string clientID = it->clientID;
    if (!it->name) {
        guests_.erase(it);
        return {Drop::Kind::forgotten, std::move(clientID)};
    }
    it->connection.reset();
    it->droppedAt = atSec;
    return {Drop::Kind::dropped, std::move(clientID)};
}

std::vector<std::string> GuestRoster::expired(double nowSec, double patienceSec) {
    std::vector<std::string> gone;
    std::erase_if(guests_, [&](const Guest& g) {
        if (!g.droppedAt || nowSec - *g.droppedAt < patienceSec) return false;
        gone.push_back(g.clientID);
        return true;
    });
    return gone;
}

std::optional<int> GuestRoster::remove(const std::string& clientID) {
    removed_.insert(clientID);
    auto it = std::find_if(guests_.begin(), guests_.end(),
                           [&](const Guest& g) { return g.clientID == clientID; });
    if (it == guests_.end()) return std::nullopt;
    const std::optional<int> connection = it->connection;
    guests_.erase(it);
    return connection;
}

bool GuestRoster::left(std::string_view clientID) {
    auto it = std::find_if(guests_.begin(), guests_.end(),
                           [&](const Guest& g) { return g.clientID == clientID; });
    if (it == guests_.end()) return false;
    guests_.erase(it);
    return true;
}

std::vector<GuestRoster::Member> GuestRoster::party(std::string_view forClientID, double nowSec,
                                                    double patienceSec) const {
    std::vector<Member> members;
    if (!guest(forClientID)) return members;
    for (const Guest& g : guests_) {
        if (!g.name) continue;
        if (g.droppedAt && !(nowSec - *g.droppedAt < patienceSec)) continue;
        members.push_back(Member{GuestName::shown(*g.name), g.clientID == forClientID});
    }
    return members;
}

GuestRoster::Status GuestRoster::status(std::string_view clientID, std::string_view address) const {
    if (removed_.contains(clientID)) return Status::removed;
    if (guest(clientID)) return Status::member;
    return guests_.size() < cap && !addressFull(address) ? Status::open : Status::full;
}

}  // namespace ondrel
