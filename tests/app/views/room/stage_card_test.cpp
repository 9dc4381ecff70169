// The side card's choice, the stage settings (head, focus slider, buttons), the seat card's
// steps and turns, the fly card's tiles, where the sound is said to be, and the status line,
// over a host that records every request.

#include "stagekit/cards/stage_card.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QTest>
#include <cmath>
#include <numbers>

#include "recording_actions.h"
#include "stagekit/cards/card_parts.h"
#include "stagekit/cards/speaker_card.h"
#include "stagekit/paint/stage_canvas.h"
#include "stagekit/scene/stage_inputs.h"
#include "uikit/motion.h"

namespace ondrel::testkit {
namespace {

using std::numbers::pi;
using Kind = StageCard::Kind;

StageSpeaker speakerAt(int id, std::optional<Point3> at, std::optional<std::string> zone = {}) {
    StageSpeaker s;
    s.id = id;
    s.name = "Speaker " + std::to_string(id);
    s.kind = "usb";
    s.transport = "USB";
    s.hue = id;
    s.place.at = at;
    s.place.zone = zone;
    return s;
}

class StageCardTest : public ::testing::Test {
  protected:
    StageCardTest() : host(std::make_shared<RecordingActions>()) {
        in.room = RoomState::initial();
        in.room.enabled = true;
        in.room.seat = {2, 3, 1.2, 0};
        in.model = &model;
        in.actions = host;
        in.select = [this](std::optional<int> s) {
            in.selection = s;
            if (card) card->setInputs(in);
        };
    }
    StageCard& show() {
        card = std::make_unique<StageCard>();
        card->resize(360, 300);
        card->setInputs(in);
        card->show();
        return *card;
    }
    QAbstractButton* button(const char* name) { return card->findChild<QAbstractButton*>(name); }

    StageModel model;
    std::shared_ptr<RecordingActions> host;
    StageCardInputs in;
    std::unique_ptr<StageCard> card;
};

TEST(StageCardChoice, SpeakerThenSeatThenFlightThenSettings) {
    const std::vector<StageSpeaker> speakers{speakerAt(0, Point3{1, 1, 1}), speakerAt(3, {})};
    struct Row {
        std::optional<int> selection;
        bool flying;
        Kind kind;
    };
    const Row rows[] = {
        {std::nullopt, false, Kind::stage},
        {7, false, Kind::stage},  // no speaker has id 7
        {7, true, Kind::fly},
        {0, true, Kind::speaker},
        {3, false, Kind::speaker},
        {seatSelection, true, Kind::seat},
        {seatSelection, false, Kind::seat},
        {std::nullopt, true, Kind::fly},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StageCard::choose(speakers, r.selection, r.flying), r.kind)
            << r.selection.value_or(-99) << " " << r.flying;
}

TEST_F(StageCardTest, ClosingACardWhileASoundFliesShowsTheFlight) {
    in.speakers = {speakerAt(0, Point3{2, 1, 1.2})};
    show();
    EXPECT_EQ(card->identity(), "stage");
    button("flyButton")->click();
    ASSERT_TRUE(model.flying());
    EXPECT_EQ(card->identity(), "fly");
    EXPECT_EQ(host->calls.back(), "fly 2.00 1.00");  // 2 m ahead of the seat
    in.select(0);
    EXPECT_EQ(card->identity(), "s0");
    button("closeButton")->click();
    EXPECT_EQ(card->identity(), "fly");
    in.select(seatSelection);
    EXPECT_EQ(card->identity(), "seat");
    button("closeButton")->click();
    EXPECT_EQ(card->identity(), "fly");
    // The fly card's close ends the flight and tells the host.
    button("closeButton")->click();
    EXPECT_FALSE(model.flying());
    EXPECT_EQ(host->calls.back(), "fly -");
    EXPECT_EQ(card->identity(), "stage");
}

TEST_F(StageCardTest, SettingsHeadAndButtons) {
    in.room.stageWidthDeg = 15;
    EXPECT_TRUE(StageSettingsCard::headMeta(in.room).startsWith(QString::fromUtf8("30° wide · ")));
    in.room.stageWidthDeg = 22.7;  // 45.4, cut to 45
    EXPECT_TRUE(StageSettingsCard::headMeta(in.room).startsWith(QString::fromUtf8("45° wide · ")));

    show();
    QAbstractButton* measure = button("measureButton");
    EXPECT_EQ(measure->text(), "Measure on the iPhone");
    EXPECT_FALSE(measure->isEnabled());
    EXPECT_EQ(measure->toolTip(),
              "Measure from the iPhone remote. Its microphone listens from your seat.");
    QTest::mouseClick(measure, Qt::LeftButton);
    EXPECT_TRUE(host->calls.empty());

    host->ranges = true;
    show();
    EXPECT_EQ(button("measureButton")->text(), "Measure from your seat");
    button("measureButton")->click();
    EXPECT_EQ(host->calls, (std::vector<QString>{"range"}));
}

TEST_F(StageCardTest, FlyButtonNeedsTheRoom) {
    in.room.enabled = false;
    show();
    QAbstractButton* fly = button("flyButton");
    EXPECT_FALSE(fly->isEnabled());
    QTest::mouseClick(fly, Qt::LeftButton);
    EXPECT_FALSE(model.flying());
    in.room.enabled = true;
    card->setInputs(in);
    EXPECT_TRUE(button("flyButton")->isEnabled());
}

TEST_F(StageCardTest, ButtonsStackOnANarrowCard) {
    show();
    auto* settings = dynamic_cast<StageSettingsCard*>(card->card());
    ASSERT_TRUE(settings);
    card->resize(200, 400);
    QApplication::processEvents();
    EXPECT_TRUE(settings->buttonsStacked());
    card->resize(700, 300);
    QApplication::processEvents();
    EXPECT_FALSE(settings->buttonsStacked());
}

TEST_F(StageCardTest, FocusSliderSendsClampedValuesAndFollowsTheRoomAfterwards) {
    in.room.focus = 0.3;
    in.room.stageWidthDeg = 30;
    show();
    auto* slider = descendants<FocusSlider>(card.get()).value(0);
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->layoutDirection(), Qt::LeftToRight);
    const int w = slider->width();
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(w / 2, 15));
    EXPECT_NEAR(slider->value(), 0.5, 0.02);  // the knob follows before the host answers
    QMouseEvent move(QEvent::MouseMove, QPointF(w + 40, 15),
                     slider->mapToGlobal(QPointF(w + 40, 15)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(w + 40, 15));
    ASSERT_EQ(host->focuses.size(), 2u);
    EXPECT_NEAR(host->focuses[0], 0.5, 0.02);
    EXPECT_EQ(host->focuses[1], 1.0);
    EXPECT_EQ(host->calls[0].left(10), "stage 30.0");  // the width passed on unchanged
    EXPECT_EQ(slider->value(), 0.3);                   // after the drag: the room's focus

    // Accessibility: one element, value in whole per cent, steps of 0.1 clamped.
    in.room.focus = 0.125;
    card->setInputs(in);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(slider);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->text(QAccessible::Name), "Spread to Focus");
    EXPECT_EQ(slider->spokenValue(), "13 percent focus");
    in.room.focus = 0.95;
    card->setInputs(in);
    slider->increment();
    EXPECT_EQ(host->focuses.back(), 1.0);

    FocusSlider thin(0, StageStyle::ondrel(), nullptr, nullptr);
    thin.resize(1, 30);
    EXPECT_EQ(thin.valueAt(0.4), 0.4);
    EXPECT_EQ(thin.valueAt(3), 1.0);
    EXPECT_EQ(thin.valueAt(-2), 0.0);
}

TEST(SeatCardRules, StepsAndTurns) {
    const Seat seat{1.04, 2.06, 1.23, 0.5};
    const Seat x = SeatCard::stepped(seat, 0, 0.1);
    EXPECT_NEAR(x.x, 1.1, 1e-9);
    EXPECT_NEAR(x.y, 2.1, 1e-9);  // rounded in the same step
    EXPECT_NEAR(x.z, 1.2, 1e-9);
    EXPECT_EQ(x.face, 0.5);
    EXPECT_NEAR(SeatCard::stepped({0, 0, 0.35, 0}, 2, -0.1).z, 0.3, 1e-9);
    EXPECT_NEAR(SeatCard::stepped({0, 0, 2.15, 0}, 2, 0.1).z, 2.2, 1e-9);

    struct Row {
        double fromDeg, by, toDeg;
    };
    const Row rows[] = {{170, 15, -175}, {-170, -15, 175}, {179.6, 15, -165},
                        {165, 15, 180},  {0.4, -15, -15},  {-180, -15, 165}};
    for (const Row& r : rows)
        EXPECT_NEAR(SeatCard::turned({0, 0, 1.2, r.fromDeg * pi / 180}, r.by).face * 180 / pi,
                    r.toDeg, 1e-9)
            << r.fromDeg << " " << r.by;
}

TEST_F(StageCardTest, SeatCardSendsWholeSeats) {
    in.room.seat = {1.04, 2.06, 1.2, 170 * pi / 180};
    in.selection = seatSelection;
    show();
    auto cells = descendants<StepCell>(card.get());
    ASSERT_EQ(cells.size(), 3);
    cells[0]->increment();
    button("turnRight")->click();
    ASSERT_EQ(host->seats.size(), 2u);
    EXPECT_NEAR(host->seats[0].x, 1.1, 1e-9);
    EXPECT_NEAR(host->seats[0].y, 2.1, 1e-9);
    EXPECT_NEAR(host->seats[1].face, -175 * pi / 180, 1e-9);
    EXPECT_EQ(host->seats[1].x, 1.04);  // a turn keeps the place as it is
    EXPECT_EQ(button("turnLeft")->accessibleName(), "Turn 15 degrees left");
    EXPECT_EQ(card->findChild<QWidget*>("seatTurns")->layoutDirection(), Qt::LeftToRight);
    // The right turn's chevron comes after its title, the left one's before.
    auto* right = dynamic_cast<CardButton*>(button("turnRight"));
    auto* left = dynamic_cast<CardButton*>(button("turnLeft"));
    EXPECT_EQ(right->glyph(), std::nullopt);
    EXPECT_EQ(right->trailingGlyph(), StageGlyph::chevR);
    EXPECT_EQ(left->glyph(), StageGlyph::chevL);
    EXPECT_EQ(left->trailingGlyph(), std::nullopt);
}

TEST(WhereSound, BearingsAndDistances) {
    struct Row {
        double bearing, flat;
        bool capital;
        QString expected;
    };
    const Row rows[] = {
        {0, 2, true, "Ahead, 2.0 m"},
        {0, 2, false, "straight ahead, 2.0 m"},
        {0.4 * pi / 180, 2, true, "Ahead, 2.0 m"},
        {pi, 2, true, QString::fromUtf8("180° behind, 2.0 m")},
        {-pi, 1.25, true, QString::fromUtf8("180° behind, 1.3 m")},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StageCard::whereSound({r.bearing, r.flat}, r.capital), r.expected) << r.bearing;
    // Off to a side: the stage's own words for degrees aside.
    EXPECT_TRUE(StageCard::whereSound({pi / 6, 1.5}, true).endsWith(", 1.5 m"));
    EXPECT_TRUE(StageCard::whereSound({pi / 6, 1.5}, true).startsWith("30"));
}

TEST_F(StageCardTest, FlyCardListsOnlySpeakersPlacedHere) {
    in.speakers = {speakerAt(0, Point3{2, 1, 1.2}), speakerAt(1, {}),
                   speakerAt(2, Point3{3, 1, 1}, "Kitchen"), speakerAt(3, Point3{1, 1, 1.2})};
    model.startFly(in.room.seat, *host);
    show();
    auto* fly = dynamic_cast<FlyCard*>(card->card());
    ASSERT_TRUE(fly);
    EXPECT_EQ(fly->tileIds(), (std::vector<int>{0, 3}));
    auto* head = descendants<CardHead>(fly).value(0);
    EXPECT_EQ(head->meta(), "Ahead, 2.0 m");
    // The head follows the puck without a new card.
    QWidget* before = card->card();
    model.setPuck(pi, 2, in.room.seat, *host);
    EXPECT_EQ(card->card(), before);
    EXPECT_EQ(head->meta(), QString::fromUtf8("180° behind, 2.0 m"));
    // Each tile reads its speaker's name and level.
    QWidget* tile = fly->findChild<QWidget*>("flyTile");
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(tile);
    EXPECT_EQ(element->text(QAccessible::Name), "Speaker 0");
    EXPECT_TRUE(element->text(QAccessible::Description).endsWith(" dB"));
}

// Five to eight speakers share the card's row: no tile overlaps another or leaves the row, and
// every reading fits its tile, at 0.7 of its size at the least.
TEST_F(StageCardTest, FlyTilesShareTheRowAndKeepTheirReadings) {
    for (int count : {2, 5, 6, 8}) {
        SCOPED_TRACE(count);
        in.speakers.clear();
        for (int i = 0; i < count; ++i)
            in.speakers.push_back(speakerAt(i, Point3{0.3 + 0.5 * i, 1, 1.2}));
        model.startFly(in.room.seat, *host);
        model.setPuck(-0.2, 3.7, in.room.seat, *host);
        StageCard& shown = show();
        shown.resize(360, 300);  // the inspector's card: a 332-point row inside its frame
        QApplication::processEvents();
        auto* fly = dynamic_cast<FlyCard*>(shown.card());
        ASSERT_TRUE(fly);
        QWidget* row = fly->findChild<QWidget*>("flyTiles");
        QList<QWidget*> tiles = row->findChildren<QWidget*>("flyTile");
        ASSERT_EQ(tiles.size(), count);
        const std::vector<FlyCard::TileFit> fits = fly->tileFits();
        ASSERT_EQ(fits.size(), size_t(count));
        for (int i = 0; i < count; ++i) {
            const QRect r = tiles[i]->geometry();
            EXPECT_TRUE(row->rect().contains(r)) << i;
            EXPECT_LE(r.width(), 72) << i;
            if (i > 0) {
                EXPECT_GE(r.left(), tiles[i - 1]->geometry().right() + 6) << i;
            }
            EXPECT_GE(fits[i].scale, 0.7) << i;
            if (count <= 4) {
                EXPECT_EQ(fits[i].scale, 1.0) << i;
            }
        }
        card.reset();
        model.stopFly(*host);
    }
    // The fit itself: full size in a wide tile, shrinking beside the glyph, under it at last;
    // the shrunken reading always fits what is left for it.
    const StageStyle& style = StageStyle::mac();
    const double full = QFontMetricsF(StageCanvas::monoFont(style, 11, Face::Weight::medium))
                            .horizontalAdvance(FlyCard::widestReading());
    struct Row {
        double width;  // 72: up to 4 tiles; then 5, 6 and 8 sharing the row
        bool stacked;
    } rows[] = {{72, false}, {61.6, false}, {50.3, true}, {36.25, true}};
    for (const Row& r : rows) {
        const FlyCard::TileFit f = FlyCard::fitTile(r.width, style);
        EXPECT_EQ(f.stacked, r.stacked) << r.width;
        EXPECT_GE(f.scale, 0.7) << r.width;
        const double room = r.width - 2 * f.margin - (f.stacked ? 0 : 18);
        EXPECT_LE(full * f.scale, room + 1e-9) << r.width;
    }
}

// The status line stays on one line, cut at its end; with larger type it wraps to up to three
// and grows to hold them.
TEST_F(StageCardTest, SubtitleWrapsWithLargerType) {
    in.speakers = {speakerAt(0, Point3{2, 1, 1.2}), speakerAt(1, Point3{3, 1, 1}, "Kitchen")};
    for (bool larger : {false, true}) {
        SCOPED_TRACE(larger);
        kitValues().largerType = larger;
        StageSubtitle line;
        line.resize(150, 20);
        line.setInputs(in, "Living room");
        line.show();
        QApplication::processEvents();
        EXPECT_EQ(line.linesShown() > 1, larger);
        EXPECT_EQ(line.height() > 20, larger);
    }
    kitValues().largerType = false;
}

TEST_F(StageCardTest, SubtitleLines) {
    in.speakers = {
        speakerAt(0, Point3{2, 1, 1.2}), speakerAt(1, {}), speakerAt(2, {}),
        speakerAt(3, Point3{1, 1, 1}),   speakerAt(4, {}), speakerAt(5, Point3{3, 1, 1}, "Kitchen"),
        speakerAt(6, {}, "Another room")};
    const QString room = "Living room";
    using Line = StageSubtitle::Line;
    EXPECT_EQ(StageSubtitle::lineFor(in, room),
              (Line{QString::fromUtf8("Living room · 5 speakers around you · 2 elsewhere"), {}}));
    // A speaker in another room, a placed one, an unplaced one (falls back).
    in.selection = 5;
    const Line away = StageSubtitle::lineFor(in, room);
    EXPECT_EQ(away.text, QString::fromUtf8("In the “Kitchen”, off the stage"));
    ASSERT_TRUE(away.colour);
    EXPECT_NEAR(away.colour->alphaF(), 0.6, 0.01);
    in.selection = 0;
    ASSERT_TRUE(StageSubtitle::lineFor(in, room).colour);
    EXPECT_EQ(StageSubtitle::lineFor(in, room).colour->alphaF(), 1.0);
    in.selection = 1;
    EXPECT_FALSE(StageSubtitle::lineFor(in, room).colour);
    // The seat wins over a flying sound.
    model.startFly(in.room.seat, *host);
    in.selection = 1;
    EXPECT_EQ(StageSubtitle::lineFor(in, room).text, "Test sound straight ahead, 2.0 m");
    in.selection = seatSelection;
    EXPECT_TRUE(StageSubtitle::lineFor(in, room).text.startsWith("Ears 1.2 m up, "));
    // None elsewhere: no third part.
    model.stopFly(*host);
    in.selection.reset();
    in.speakers.resize(5);
    EXPECT_EQ(StageSubtitle::lineFor(in, room).text,
              QString::fromUtf8("Living room · 5 speakers around you"));
}

}  // namespace
}  // namespace ondrel::testkit
