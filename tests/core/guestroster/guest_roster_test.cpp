#include "core/guestroster/guest_roster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel {
namespace {

using Kind = GuestRoster::Admission::Kind;
using DropKind = GuestRoster::Drop::Kind;
using Status = GuestRoster::Status;

constexpr double kPatience = 15.0;

std::string id(int n) {
    return "guest-" + std::to_string(1000 + n);
}

// A full party: guests 0..11 on connections 1..12, all named; guests 0 and 1 are away
// since t = 100.
struct FullParty : ::testing::Test {
    GuestRoster roster;
    void SetUp() override {
        for (int n = 0; n < 12; ++n) {
            ASSERT_EQ(roster.admit(id(n), n + 1).kind, Kind::newGuest);
            ASSERT_TRUE(roster.named(id(n), "Guest " + std::to_string(n)));
        }
        ASSERT_EQ(roster.dropped(1, 100.0).kind, DropKind::dropped);
        ASSERT_EQ(roster.dropped(2, 100.0).kind, DropKind::dropped);
    }
};

TEST_F(FullParty, RefusesNewcomersButLetsMembersBack) {
    const struct {
        std::string clientID;
        int connection;
        GuestRoster::Admission expected;
    } cases[] = {
        {"a-stranger", 50, {Kind::full, std::nullopt}},
        {id(0), 51, {Kind::returning, std::nullopt}},  // was away
        {id(5), 52, {Kind::returning, 6}},             // replaces its open connection
        {"a-stranger", 53, {Kind::full, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roster.admit(c.clientID, c.connection), c.expected) << c.clientID;
    }
    EXPECT_EQ(roster.guests().size(), GuestRoster::cap);
    const GuestRoster::Guest* back = roster.guest(id(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->connection, 51);
    EXPECT_EQ(back->droppedAt, std::nullopt);
    EXPECT_EQ(back->name, "Guest 0");  // a returning guest keeps its name
    EXPECT_EQ(roster.status("a-stranger"), Status::full);
    EXPECT_EQ(roster.status(id(3)), Status::member);
}

TEST_F(FullParty, AwayGuestsHoldTheirPlaceUntilTheyExpire) {
    EXPECT_EQ(roster.expired(100.0 + kPatience - 0.001, kPatience), std::vector<std::string>{});
    EXPECT_EQ(roster.party(id(3), 100.0 + kPatience - 0.001, kPatience).size(), 12u);
    // Exactly the patience expires them, in roster order; connected guests never expire.
    EXPECT_EQ(roster.expired(100.0 + kPatience, kPatience),
              (std::vector<std::string>{id(0), id(1)}));
    EXPECT_EQ(roster.guests().size(), 10u);
    EXPECT_EQ(roster.guests().front().clientID, id(2));
    EXPECT_EQ(roster.status("a-stranger"), Status::open);
    // An expired guest is not barred: it comes back as new, at the end of the list.
    EXPECT_EQ(roster.admit(id(0), 60).kind, Kind::newGuest);
    EXPECT_EQ(roster.guests().back().clientID, id(0));
    EXPECT_EQ(roster.guests().back().name, std::nullopt);
}

TEST_F(FullParty, PartyListLeavesOutLongGoneGuestsAndMarksTheAsker) {
    // Listed while away for less than the patience, even before the expiry tick.
    const auto before = roster.party(id(4), 114.0, kPatience);
    ASSERT_EQ(before.size(), 12u);
    EXPECT_EQ(before[0], (GuestRoster::Member{"Guest 0", false}));
    EXPECT_EQ(before[4], (GuestRoster::Member{"Guest 4", true}));
    const auto after = roster.party(id(4), 115.0, kPatience);
    EXPECT_EQ(after.size(), 10u);
    EXPECT_EQ(after.front().name, "Guest 2");
}

// One address holds at most its share of the party, joining, admitted or away; a guest of it
// that returns is let back, others' guests are not held back, and only members see the party.
TEST(GuestRoster, OneAddressHoldsAtMostItsShare) {
    GuestRoster roster;
    const std::string one = "192.0.2.5";
    for (std::size_t n = 0; n < GuestRoster::capPerAddress; ++n)
        ASSERT_EQ(roster.admit(id(static_cast<int>(n)), static_cast<int>(n) + 1, one).kind,
                  Kind::newGuest);
    roster.named(id(0), "Real");
    ASSERT_EQ(roster.dropped(1, 10.0).kind, DropKind::dropped);  // away still counts
    const struct {
        std::string clientID, address;
        Kind expected;
    } cases[] = {
        {"made-up-1", one, Kind::full},          {id(0), one, Kind::returning},
        {"made-up-2", one, Kind::full},          {"other-1", "192.0.2.6", Kind::newGuest},
        {"unknown-address", "", Kind::newGuest},
    };
    int connection = 10;
    for (const auto& c : cases)
        EXPECT_EQ(roster.admit(c.clientID, connection++, c.address).kind, c.expected) << c.clientID;
    EXPECT_EQ(roster.status("made-up-3", one), Status::full);
    EXPECT_EQ(roster.status("made-up-3", "192.0.2.6"), Status::open);
    // The owner removes one of them: the address has room again.
    roster.remove(id(1));
    EXPECT_EQ(roster.admit("made-up-4", connection++, one).kind, Kind::newGuest);
    EXPECT_TRUE(roster.party("made-up-1", 10.0, kPatience).empty());
    EXPECT_EQ(roster.party("other-1", 10.0, kPatience).size(), 1u);
}

TEST(GuestRoster, NamingReportsOnlyTheFirstName) {
    GuestRoster roster;
    EXPECT_FALSE(roster.named("nobody-here", "Ghost"));
    EXPECT_TRUE(roster.guests().empty());

    ASSERT_EQ(roster.admit("phone-aaaa", 1).kind, Kind::newGuest);
    EXPECT_TRUE(roster.named("phone-aaaa", "Anna"));
    EXPECT_FALSE(roster.named("phone-aaaa", "Anna B"));
    EXPECT_EQ(roster.guest("phone-aaaa")->name, "Anna B");
}

TEST(GuestRoster, DroppedConnections) {
    GuestRoster roster;
    roster.admit("phone-unnamed", 1);
    roster.admit("phone-named", 2);
    roster.named("phone-named", "Nina");
    // Unnamed guests never show in the party, and vanish at once when their socket ends.
    EXPECT_EQ(roster.party("phone-named", 0, kPatience).size(), 1u);

    const struct {
        int connection;
        GuestRoster::Drop expected;
    } cases[] = {
        {1, {DropKind::forgotten, "phone-unnamed"}},
        {2, {DropKind::dropped, "phone-named"}},
        {2, {DropKind::none, ""}},  // already away
        {9, {DropKind::none, ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(roster.dropped(c.connection, 50.0), c.expected);

    EXPECT_EQ(roster.guest("phone-unnamed"), nullptr);
    EXPECT_EQ(roster.guest("phone-named")->droppedAt, 50.0);
    EXPECT_EQ(roster.guest("phone-named")->connection, std::nullopt);

    // After a return on a new connection, the end of the old one means nothing.
    EXPECT_EQ(roster.admit("phone-named", 3), (GuestRoster::Admission{Kind::returning, {}}));
    EXPECT_EQ(roster.admit("phone-named", 4), (GuestRoster::Admission{Kind::returning, 3}));
    EXPECT_EQ(roster.dropped(3, 60.0).kind, DropKind::none);
    EXPECT_EQ(roster.guest("phone-named")->connection, 4);
}

TEST(GuestRoster, RemovalBarsForGoodWhileLeavingDoesNot) {
    GuestRoster roster;
    roster.admit("phone-left", 1);
    roster.named("phone-left", "Lea");
    roster.admit("phone-removed", 2);
    roster.named("phone-removed", "Rita");

    EXPECT_TRUE(roster.left("phone-left"));
    EXPECT_FALSE(roster.left("phone-left"));
    EXPECT_EQ(roster.status("phone-left"), Status::open);
    EXPECT_EQ(roster.admit("phone-left", 3).kind, Kind::newGuest);

    EXPECT_EQ(roster.remove("phone-removed"), 2);
    EXPECT_EQ(roster.remove("never-seen-1"), std::nullopt);
    for (const std::string clientID : {"phone-removed", "never-seen-1"}) {
        EXPECT_EQ(roster.admit(clientID, 10).kind, Kind::removed) << clientID;
        EXPECT_EQ(roster.status(clientID), Status::removed);
        EXPECT_TRUE(roster.party(clientID, 0, kPatience).empty());
    }
    EXPECT_EQ(roster.guest("phone-removed"), nullptr);
    EXPECT_EQ(roster.guests().size(), 1u);

    // Removing an away guest returns no connection to close.
    roster.named("phone-left", "Lea");
    roster.dropped(3, 5.0);
    EXPECT_EQ(roster.remove("phone-left"), std::nullopt);
}

TEST(GuestRoster, PartyShowsCleanTrimmedNames) {
    GuestRoster roster;
    const struct {
        std::string stored;
        std::string shown;
    } cases[] = {
        {"   ", "Guest"},
        {"\n Ben \t", "Ben"},
        {"Eve\xE2\x80\xAE"
         "ffo",
         "Eveffo"},                      // a right-to-left override is dropped
        {"Bad\xFF", "Bad\xEF\xBF\xBD"},  // a stray byte becomes U+FFFD
        {"a/b", "a/b"},
    };
    int connection = 1;
    for (const auto& c : cases) {
        const std::string clientID = "phone-" + std::to_string(1000 + connection);
        roster.admit(clientID, connection++);
        roster.named(clientID, c.stored);
    }
    const auto party = roster.party("phone-1002", 0, kPatience);
    ASSERT_EQ(party.size(), std::size(cases));
    for (std::size_t i = 0; i < party.size(); ++i) {
        EXPECT_EQ(party[i].name, cases[i].shown) << i;
        EXPECT_EQ(party[i].isYou, i == 1);
    }
}

TEST(GuestRoster, StatusWordsReadBack) {
    for (Status s : {Status::member, Status::removed, Status::full, Status::open}) {
        EXPECT_EQ(GuestRoster::statusFromRaw(GuestRoster::rawValue(s)), s);
    }
    EXPECT_EQ(GuestRoster::statusFromRaw("Member"), std::nullopt);
    EXPECT_EQ(GuestRoster::statusFromRaw(""), std::nullopt);
}

}  // namespace
}  // namespace ondrel
