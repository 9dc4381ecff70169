// The speaker card: its form from the place, its summary line, the coordinate cells' steps,
// bringing a speaker back from another room and putting one in front of the listener, and which
// buttons each form shows, over a host that records every request.

#include "stagekit/cards/speaker_card.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <cmath>
#include <numbers>

#include "recording_actions.h"
#include "stagekit/cards/card_parts.h"

namespace ondrel::testkit {
namespace {

using Form = SpeakerCardContent::Form;

StageSpeaker speaker(std::optional<Point3> at, std::optional<std::string> zone = std::nullopt) {
    StageSpeaker s;
    s.id = 2;
    s.name = "Kitchen shelf";
    s.kind = "usb";
    s.transport = "USB";
    s.place.at = at;
    s.place.zone = zone;
    s.place.stereo = true;
    return s;
}

RoomState roomWithSeat(Seat seat = {2, 3, 1.2, 0}) {
    RoomState room = RoomState::initial();
    room.seat = seat;
    room.enabled = true;
    return room;
}

class SpeakerCardTest : public ::testing::Test {
  protected:
    SpeakerCardContent& card(StageSpeaker s, bool exact = false, bool closable = true,
                             Seat seat = {2, 3, 1.2, 0}) {
        SpeakerCardContent::Inputs in;
        in.speaker = std::move(s);
        in.room = roomWithSeat(seat);
        in.exact = exact;
        in.setExact = [this](bool on) { exactWrites.push_back(on); };
        in.actions = &host;
        if (closable) in.close = [this] { ++closes; };
        widget = std::make_unique<SpeakerCardContent>(std::move(in));
        widget->resize(356, 260);
        widget->show();
        return *widget;
    }
    QAbstractButton* button(const char* name) { return widget->findChild<QAbstractButton*>(name); }

    RecordingActions host;
    std::unique_ptr<SpeakerCardContent> widget;
    std::vector<bool> exactWrites;
    int closes = 0;
};

TEST(SpeakerCardRules, FormFollowsZoneThenPoint) {
    const Point3 p{1, 1, 1};
    EXPECT_EQ(SpeakerCardContent::formOf(speaker(p, "Kitchen").place), Form::away);
    EXPECT_EQ(SpeakerCardContent::formOf(speaker(std::nullopt, "Kitchen").place), Form::away);
    EXPECT_EQ(SpeakerCardContent::formOf(speaker(std::nullopt).place), Form::unplaced);
    EXPECT_EQ(SpeakerCardContent::formOf(speaker(p).place), Form::placed);
}

TEST(SpeakerCardRules, SummaryLine) {
    const QString minus(QChar(0x2212));
    struct Row {
        Share share;
        bool exact;
        QString expected;
    };
    const Row rows[] = {
        {{0.5, 0.5}, false, "USB · plays both sides"},
        {{0.65, 0.35}, false, "USB · plays both sides"},  // exactly 0.65 is still both
        {{0.35, 0.65}, false, "USB · plays both sides"},
        {{0.66, 0.34}, false, "USB · plays mostly your left"},
        {{0.34, 0.66}, false, "USB · plays mostly your right"},
        {{0, 0}, false, "USB · plays both sides"},
        {{1, 0}, true, "USB · 0.0 dB · 7.3 ms to you"},
        {{0.5, 0.5}, true, "USB · " + minus + "3.0 dB · 7.3 ms to you"},
        {{0, 0}, true, "USB · " + minus + "99.0 dB · 7.3 ms to you"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SpeakerCardContent::meta(r.share, r.exact, 7.26, "USB"), r.expected)
            << r.share.left << " " << r.share.right << " " << r.exact;
}

TEST(SpeakerCardRules, ZoneWordsAndTenths) {
    EXPECT_EQ(SpeakerCardContent::inZone("Another room"), "In another room");
    EXPECT_EQ(SpeakerCardContent::inZone("Kitchen"), QString::fromUtf8("In the “Kitchen”"));
    // Not the special zone unless exact.
    EXPECT_EQ(SpeakerCardContent::inZone("another room"),
              QString::fromUtf8("In the “another room”"));
    EXPECT_EQ(SpeakerCardContent::tenth(1.25), "1.3");
    EXPECT_EQ(SpeakerCardContent::tenth(-1.25), "-1.3");
    EXPECT_EQ(SpeakerCardContent::tenth(2), "2.0");
}

TEST(SpeakerCardRules, CellSteps) {
    struct Row {
        Point3 at;
        int axis;
        double step;
        Point3 expected;
    };
    const Row rows[] = {
        {{1, 2, 0.1}, 2, -0.1, {1, 2, 0.05}},       // never below 0.05 m
        {{2.0, 1, 1}, 0, -0.1, {1.9, 1, 1}},        // the others unchanged
        {{1.04, 2.06, 1}, 1, 0.1, {1.04, 2.2, 1}},  // only the stepped one is rounded
        {{1, 1, 0.02}, 0, 0.1, {1.1, 1, 0.05}},     // z raised whichever axis steps
    };
    for (const Row& r : rows) {
        const Point3 p = SpeakerCardContent::nudged(r.at, r.axis, r.step);
        EXPECT_NEAR(p.x, r.expected.x, 1e-9);
        EXPECT_NEAR(p.y, r.expected.y, 1e-9);
        EXPECT_NEAR(p.z, r.expected.z, 1e-9);
    }
}

TEST_F(SpeakerCardTest, BringingBackNearOnlyClearsTheZone) {
    // 9.0 m straight ahead of a seat at (2, 10): its old point is kept.
    card(speaker(Point3{2, 1.0, 1}, "Kitchen"), false, true, {2, 10, 1.2, 0});
    ASSERT_EQ(widget->form(), Form::away);
    button("bringBack")->click();
    EXPECT_EQ(host.calls, (std::vector<QString>{"zone 2 -"}));
}

TEST_F(SpeakerCardTest, BringingBackFarMovesFirstThenClearsTheZone) {
    // 9.01 m away, and no point at all: both come back 3 m on the listener's right, moved
    // while still in the other room so that the far point never grows this room.
    for (std::optional<Point3> at :
         {std::optional<Point3>(Point3{2, 0.99, 1}), std::optional<Point3>()}) {
        host.calls.clear();
        card(speaker(at, "Kitchen"), false, true, {2, 10, 1.2, 0});
        button("bringBack")->click();
        EXPECT_EQ(host.calls, (std::vector<QString>{"move 2 5.00 10.00 1.05", "zone 2 -"}));
    }
    // The listener's right turns with the seat.
    host.calls.clear();
    card(speaker(std::nullopt, "Another room"), false, true, {0, 0, 1.2, std::numbers::pi / 2});
    button("bringBack")->click();
    ASSERT_EQ(host.moves.size(), 3u);
    EXPECT_NEAR(host.moves.back().x, 0, 1e-9);
    EXPECT_NEAR(host.moves.back().y, 3, 1e-9);
}

TEST_F(SpeakerCardTest, PutInFrontGoesTowardsTheFrontWall) {
    card(speaker(std::nullopt));
    ASSERT_EQ(widget->form(), Form::unplaced);
    button("putInFront")->click();
    EXPECT_EQ(host.calls, (std::vector<QString>{"move 2 2.00 0.60 1.20"}));
}

TEST_F(SpeakerCardTest, PlacedButtonsFollowExactModeAndTheHost) {
    host.aims = true;
    card(speaker(Point3{2.0, 1, 1}), false);
    EXPECT_TRUE(widget->findChild<QWidget*>("placeTiles"));
    EXPECT_FALSE(widget->findChild<QWidget*>("coordinateCells"));
    ASSERT_TRUE(button("aimPill"));
    EXPECT_FALSE(button("stereoPill"));
    button("aimPill")->click();
    button("otherRoomPill")->click();
    EXPECT_EQ(host.calls, (std::vector<QString>{"aim 2", "zone 2 Another room"}));

    // Exact: cells and the stereo pill, never the aim pill.
    host.calls.clear();
    card(speaker(Point3{2.0, 1, 1}), true);
    EXPECT_FALSE(button("aimPill"));
    auto cells = descendants<StepCell>(widget.get());
    ASSERT_EQ(cells.size(), 3);
    EXPECT_EQ(widget->findChild<QWidget*>("coordinateCells")->layoutDirection(), Qt::LeftToRight);
    cells[0]->decrement();  // x 2.0 → 1.9
    cells[2]->increment();  // z 1.0 → 1.1
    button("stereoPill")->click();
    EXPECT_EQ(host.calls, (std::vector<QString>{"move 2 1.90 1.00 1.00", "move 2 2.00 1.00 1.10",
                                                "stereo 2 0"}));
    EXPECT_EQ(button("stereoPill")->accessibleName(), "Plays in stereo");

    // The host cannot aim: nothing in its place.
    host.aims = false;
    card(speaker(Point3{2.0, 1, 1}), false);
    EXPECT_FALSE(button("aimPill"));

    // The exact toggle only writes the binding.
    host.calls.clear();
    button("exactToggle")->click();
    EXPECT_EQ(exactWrites, (std::vector<bool>{true}));
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(SpeakerCardTest, CloseButtonOnlyWithACloseAction) {
    for (auto s : {speaker(Point3{1, 1, 1}), speaker(std::nullopt), speaker(std::nullopt, "K")}) {
        card(s, false, false);
        EXPECT_FALSE(button("closeButton")) << static_cast<int>(widget->form());
        card(s, false, true);
        ASSERT_TRUE(button("closeButton"));
        button("closeButton")->click();
    }
    EXPECT_EQ(closes, 3);
}

TEST_F(SpeakerCardTest, HeadReadsTheSpeakerAndItsRoom) {
    card(speaker(std::nullopt, "Kitchen"));
    auto* head = descendants<CardHead>(widget.get()).value(0);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->title(), "Kitchen shelf");
    EXPECT_EQ(head->meta(), QString::fromUtf8("In the “Kitchen” · USB"));
    card(speaker(std::nullopt));
    EXPECT_EQ(descendants<CardHead>(widget.get()).value(0)->meta(), "USB · not on the stage yet");
    // Without a mix the share is half and half.
    card(speaker(Point3{1, 1, 1}));
    EXPECT_EQ(descendants<CardHead>(widget.get()).value(0)->meta(), "USB · plays both sides");
    EXPECT_EQ(descendants<ShareBar>(widget.get()).value(0)->split(), (ShareSplit{50, 50}));
}

}  // namespace
}  // namespace ondrel::testkit
