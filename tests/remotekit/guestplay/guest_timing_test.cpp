#include "remotekit/guestplay/guest_timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remotekit/guestplay/guest_words.h"

namespace ondrel {
namespace {

using Kind = RowInfo::Kind;

RowInfo row(int64_t slot, std::string name, Kind kind = Kind::guest, bool notTimed = true,
            bool audible = true, bool disabled = false) {
    RowInfo r;
    r.slot = slot;
    r.name = std::move(name);
    r.kind = kind;
    r.notTimed = notTimed;
    r.audible = audible;
    r.disabled = disabled;
    return r;
}

std::vector<int64_t> slots(const std::vector<RowInfo>& rows) {
    std::vector<int64_t> out;
    for (const RowInfo& r : rows) out.push_back(r.slot);
    return out;
}

TEST(GuestTiming, OnlyHeardUntimedGuestsAreOffered) {
    const std::vector<RowInfo> rows = {
        row(0, "Kitchen", Kind::airplay),               // untimed, but not a guest
        row(8, "Anna"),                                 // offered
        row(9, "Ben", Kind::guest, false),              // timed already
        row(10, "Cleo", Kind::guest, true, false),      // not heard
        row(11, "Dan", Kind::guest, true, true, true),  // switched off
        row(12, "Eve"),                                 // offered
    };
    EXPECT_EQ(slots(GuestTiming::untimed(rows)), (std::vector<int64_t>{8, 12}));
    EXPECT_EQ(slots(GuestTiming::offered(rows, {})), (std::vector<int64_t>{8, 12}));
}

TEST(GuestTiming, DismissalsHideAsManyGuestsAsWereDismissed) {
    const GuestTiming::Key phone("Phone", Kind::guest);
    std::vector<RowInfo> rows = {row(8, "Phone"), row(9, "Phone"), row(10, "Phone")};

    GuestTiming::Dismissed dismissed = GuestTiming::dismissing(rows, {});
    EXPECT_EQ(dismissed.at(phone), 3);
    EXPECT_TRUE(GuestTiming::offered(rows, dismissed).empty());

    // A fourth guest of that name is offered alone.
    rows.push_back(row(11, "Phone"));
    EXPECT_EQ(slots(GuestTiming::offered(rows, dismissed)), (std::vector<int64_t>{11}));

    // Pruning follows guests that leave, and forgets a name when all have gone.
    rows = {row(8, "Phone"), row(10, "Phone")};
    dismissed = GuestTiming::pruned(dismissed, rows);
    EXPECT_EQ(dismissed.at(phone), 2);
    dismissed = GuestTiming::pruned(dismissed, {row(3, "Other")});
    EXPECT_TRUE(dismissed.empty());

    // Dismissing sets the count, keeps other keys, and with no untimed guests changes nothing.
    const GuestTiming::Key other("Other", Kind::guest);
    GuestTiming::Dismissed many = {{phone, 5}, {other, 1}};
    many = GuestTiming::dismissing({row(8, "Phone")}, many);
    EXPECT_EQ(many, (GuestTiming::Dismissed{{phone, 1}, {other, 1}}));
    EXPECT_EQ(GuestTiming::dismissing({row(8, "Phone", Kind::guest, false)}, many), many);
    // The same name on another kind of row is another key.
    EXPECT_EQ(GuestTiming::Key(row(1, "Phone", Kind::usb)) == phone, false);
}

TEST(GuestTiming, BannerSentences) {
    const struct {
        long long count;
        bool thisPhone;
        const char* sentence;
    } cases[] = {
        {1, true, "Time this iPhone?"},
        {0, true, "Time this iPhone?"},
        {2, true, "This iPhone and 1 new guest. Time them?"},
        {3, true, "This iPhone and 2 new guests. Time them?"},
        {1, false, "1 new guest. Time it?"},
        {2, false, "2 new guests. Time them?"},
        {0, false, "0 new guests. Time them?"},
    };
    for (const auto& c : cases) EXPECT_EQ(GuestTiming::banner(c.count, c.thisPhone), c.sentence);

    // A translation keeps the number's place; the number is put in once.
    GuestWords::setLookup([](std::string_view key) -> std::string {
        if (key == "%lld new guests. Time them?") return "Time %lld guests? (%lld%)";
        return "[" + std::string(key) + "]";
    });
    EXPECT_EQ(GuestTiming::banner(4, false), "Time 4 guests? (%lld%)");
    EXPECT_EQ(GuestTiming::banner(1, false), "[1 new guest. Time it?]");
    GuestWords::setLookup(nullptr);
    EXPECT_EQ(GuestTiming::banner(1, false), "1 new guest. Time it?");
}

TEST(GuestTiming, PassesAndMovingOn) {
    using Role = MeasureRole;
    const std::vector<int64_t> slots = {3, 5, 8};
    EXPECT_EQ(GuestTiming::passes(slots, 5, false),
              (std::vector<SyncPass>{{5, Role::reference}, {3, Role::target}, {8, Role::target}}));
    EXPECT_EQ(GuestTiming::passes(slots, 5, true),
              (std::vector<SyncPass>{{3, Role::target}, {8, Role::target}}));
    EXPECT_EQ(GuestTiming::passes(slots, std::nullopt, false),
              (std::vector<SyncPass>{{3, Role::target}, {5, Role::target}, {8, Role::target}}));
    EXPECT_EQ(GuestTiming::passes({}, 2, false), (std::vector<SyncPass>{{2, Role::reference}}));

    EXPECT_TRUE(GuestTiming::movesOn(Role::target, true));
    EXPECT_FALSE(GuestTiming::movesOn(Role::target, false));
    EXPECT_FALSE(GuestTiming::movesOn(Role::reference, true));
}

}  // namespace
}  // namespace ondrel
