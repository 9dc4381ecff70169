#pragma once
// The guest server's memory of who is in the party: guests by client id, their names,
// their current WebSocket connection, when they went away, and the client ids the user
// removed for good. A plain value without locks or timers: the guest server owns one,
// calls it only from its serial queue "ondrel.guests", and passes in the time (monotonic
// seconds) and its patience.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

class GuestRoster {
  public:
    // At most this many guests, away ones included until they expire; with at most eight
    // regular outputs this fills the engine's twenty output slots.
    static constexpr std::size_t cap = 12;
    // Guests (joining, admitted or away) from one network address: phones on one network
    // have their own addresses, so one machine cannot fill the party with made-up guests.
    static constexpr std::size_t capPerAddress = 3;

    struct Guest {
        std::string clientID;
        std::optional<std::string> name;  // none until the guest's hello
        std::optional<int> connection;    // none while away
        std::optional<double> droppedAt;  // monotonic seconds; none while connected
        std::string address;              // of its latest connection; empty when not known
        bool operator==(const Guest&) const = default;
    };

    struct Admission {
        enum class Kind { returning, newGuest, full, removed };
        Kind kind;
        // For `returning`: the connection the guest had before, which the caller closes.
        std::optional<int> replaced;
        bool operator==(const Admission&) const = default;
    };

    struct Drop {
        enum class Kind {
            forgotten,  // never named itself: deleted at once
            dropped,    // named: now away, waiting to return
            none,       // no guest had that connection
        };
        Kind kind;
        std::string clientID;  // empty for `none`
        bool operator==(const Drop&) const = default;
    };

    // What a client id is to the party; the raw values are the words of the status answer.
    enum class Status { member, removed, full, open };
    static std::string_view rawValue(Status status);
    static std::optional<Status> statusFromRaw(std::string_view raw);

    struct Member {
        std::string name;  // as shown: cleaned and trimmed, "Guest" when empty
        bool isYou = false;
        bool operator==(const Member&) const = default;
    };

    const std::vector<Guest>& guests() const { return guests_; }
    const std::set<std::string, std::less<>>& removed() const { return removed_; }

    const Guest* guest(std::string_view clientID) const;

    // For a new WebSocket from a guest page at `address`. A returning guest is let in even
    // when the party or its address's share is full; a new one is refused (`full`) when
    // either is.
    Admission admit(const std::string& clientID, int connection, const std::string& address = {});
    // Stores the name from a hello; true only when the guest had no name before.
    bool named(std::string_view clientID, const std::string& name);
    Drop dropped(int connection, double atSec);
    // Deletes the guests away for at least `patienceSec` and returns their ids in roster
    // order. They are not barred: they may join again as new guests.
    std::vector<std::string> expired(double nowSec, double patienceSec);
    // Bars the client id for as long as the roster lives; returns the connection to close.
    std::optional<int> remove(const std::string& clientID);
    // The guest said goodbye of its own accord; it may join again.
    bool left(std::string_view clientID);
    // The party as a guest sees it; empty for anyone not in it, so that names are not
    // handed to whoever asks.
    std::vector<Member> party(std::string_view forClientID, double nowSec,
                              double patienceSec) const;
    // `full` for a newcomer when the party or its address's share (if given) is full.
    Status status(std::string_view clientID, std::string_view address = {}) const;

    bool operator==(const GuestRoster&) const = default;

  private:
    Guest* find(std::string_view clientID);
    bool addressFull(std::string_view address) const;

    std::vector<Guest> guests_;
    std::set<std::string, std::less<>> removed_;
};

}  // namespace ondrel
