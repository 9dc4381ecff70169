#include "stagekit/cards/card_parts.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "remotekit/stage/sound_stage.h"
#include "stagekit/cards/glyph_paint.h"
#include "stagekit/cards/place_tiles.h"
#include "stagekit/cards/stage_glass.h"
#include "stagekit/face.h"
#include "uikit/motion.h"

namespace ondrel {
namespace {

void save(const QImage& image, const QString& name) {
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/stage");
    QDir().mkpath(folder);
    image.save(folder + "/" + name + ".png");
}

QImage shoot(QWidget& w, const QString& name) {
    w.setAttribute(Qt::WA_StyledBackground, true);
    w.setStyleSheet("background: #0B0C0F");
    const QImage image = w.grab().toImage();
    save(image, name);
    return image;
}

TEST(ShareBarWidget, CapsulesFollowTheSplit) {
    struct Row {
        Share share;
        double leftFraction;  // of the usable width; -1: the 5-point floor
        bool rightShown;
    } rows[] = {{{0, 0}, 0.5, true}, {{1, 0}, 1, false}, {{0, 1}, -1, true}, {{1, 7}, 0.13, true}};
    for (const Row& r : rows) {
        ShareBar bar(r.share);
        bar.resize(220, 18);
        const auto [left, right] = bar.capsules();
        const double usable = left.width() + right.width();
        if (r.leftFraction < 0)
            EXPECT_EQ(left.width(), 5);
        else
            EXPECT_NEAR(left.width(), r.leftFraction * usable, 0.01);
        EXPECT_EQ(right.width() > 0, r.rightShown);
        // Read as a value: the left share as a number in 0…100, and the words for both sides.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&bar);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), "Share of your music");
        EXPECT_EQ(a->text(QAccessible::Value), QString("%1 percent left, %2 percent right")
                                                   .arg(bar.split().left)
                                                   .arg(bar.split().right));
        EXPECT_TRUE(a->text(QAccessible::Description).isEmpty());
        QAccessibleValueInterface* value = a->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->currentValue().toDouble(), bar.split().left);
        EXPECT_EQ(value->minimumValue().toDouble(), 0);
        EXPECT_EQ(value->maximumValue().toDouble(), 100);
        EXPECT_EQ(a->childCount(), 0);
    }
}

TEST(CardParts, ActivationsAndSteps) {
    int down = 0, up = 0, closed = 0;
    bool exact = false;
    QWidget card;
    auto* column = new QVBoxLayout(&card);
    auto* cell = new StepCell(
        "2.4", "m", "distance", [&] { ++down; }, [&] { ++up; });
    auto* close = makeCloseButton([&] { ++closed; });
    auto* toggle = makeExactToggle(false, [&](bool on) { exact = on; });
    auto* pill = makePill("Aim", [] {});
    pill->setGlyph(StageGlyph::aim);
    pill->setOn(true);
    auto* big = makeBigButton("Fly a test sound", [] {});
    big->setGlyph(StageGlyph::fly);
    big->setAccent(true);
    auto* head =
        new CardHead(QColor(232, 132, 96, 60), StageGlyph::speaker, QColor(232, 132, 96),
                     "Kitchen speaker", "AirPlay · 2.4 m · 30° right", makeCloseButton([] {}));
    column->addWidget(head);
    column->addWidget(new ShareBar({1, 7}));
    column->addWidget(cell);
    column->addWidget(close);
    column->addWidget(toggle);
    column->addWidget(pill);
    column->addWidget(big);
    card.resize(260, 410);
    card.show();
    shoot(card, "card-parts");

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(cell);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), "Distance");
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(up, 1);
    EXPECT_EQ(down, 0);
    a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(down, 1);
    EXPECT_EQ(cell->spokenValue(), "2.4 m");
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(10, cell->height() / 2));
    EXPECT_EQ(down, 2);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() / 2, cell->height() / 2));
    EXPECT_EQ(down + up, 3);  // the middle is no stepper

    close->resize(44, 44);
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(2, 2));  // outside the drawn circle
    EXPECT_EQ(closed, 1);
    // The toggle reads as checked while on; the header as a heading that still holds its
    // close button.
    QAccessibleInterface* t = QAccessible::queryAccessibleInterface(toggle);
    EXPECT_EQ(t->text(QAccessible::Name), "Exact position");
    EXPECT_TRUE(t->state().checkable);
    EXPECT_FALSE(t->state().checked);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(exact);
    EXPECT_TRUE(t->state().checked);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(exact);
    EXPECT_FALSE(t->state().checked);
    QAccessibleInterface* h = QAccessible::queryAccessibleInterface(head);
    EXPECT_EQ(h->role(), QAccessible::Heading);
    EXPECT_EQ(h->text(QAccessible::Name), "Kitchen speaker");
    EXPECT_EQ(h->childCount(), 1);
}

// Motion on, on a clock the test moves frame by frame.
class CardMotion : public ::testing::Test {
  protected:
    CardMotion() {
        qputenv("ONDREL_ANIMATIONS", "on");
        kitValues().reduceMotion = false;
        FrameClock::shared().setManual(true, 500);
    }
    ~CardMotion() override {
        FrameClock::shared().setManual(false);
        kitValues().reduceMotion = true;
        qputenv("ONDREL_ANIMATIONS", "off");
    }
    static void frames(double seconds) {
        FrameClock::shared().advance(seconds);
        QApplication::processEvents();
    }
};

// A press springs the button in and a release springs it back; a pill's highlight and the
// placing tile's eases over 0.25 s rather than jumping.
TEST_F(CardMotion, PressesSpringAndHighlightsEase) {
    QWidget card;
    auto* column = new QVBoxLayout(&card);
    auto* pill = makePill("Circle round me", [] {});
    column->addWidget(pill);
    card.resize(260, 60);
    card.show();
    EXPECT_EQ(pill->pressScale(), 1.0);
    QTest::mousePress(pill, Qt::LeftButton);
    EXPECT_EQ(pill->pressScale(), 1.0);  // no frame yet
    frames(1.0 / 60);
    EXPECT_LT(pill->pressScale(), 1.0);
    EXPECT_GT(pill->pressScale(), 0.95);
    frames(1);
    EXPECT_NEAR(pill->pressScale(), 0.95, 1e-9);
    QTest::mouseRelease(pill, Qt::LeftButton);
    frames(1.0 / 60);
    EXPECT_GT(pill->pressScale(), 0.95);
    frames(1);
    EXPECT_EQ(pill->pressScale(), 1.0);

    pill->setOn(true);
    frames(0.1);
    EXPECT_GT(pill->onAmount(), 0.0);
    EXPECT_LT(pill->onAmount(), 1.0);
    frames(0.2);
    EXPECT_EQ(pill->onAmount(), 1.0);
    // Made on before it is shown: it shows on at once.
    auto* toggle = makeExactToggle(true, [](bool) {});
    EXPECT_EQ(toggle->onAmount(), 1.0);
    delete toggle;

    const Seat seat{2, 3, 1.2, 0};
    PlaceTiles tiles(SoundStage::fromPolar(0.4, 2.0, 0, seat), seat, 30, std::nullopt,
                     StageRgb{232, 132, 96}, [](const Point3&) {});
    tiles.resize(300, 96);
    tiles.show();
    QWidget* ruler = tiles.tile(1);
    QTest::mousePress(ruler, Qt::LeftButton, {}, QPoint(20, 30));
    EXPECT_EQ(tiles.highlight(1), 0.0);
    frames(0.1);
    EXPECT_GT(tiles.highlight(1), 0.0);
    EXPECT_LT(tiles.highlight(1), 1.0);
    EXPECT_EQ(tiles.highlight(0), 0.0);
    frames(0.2);
    EXPECT_EQ(tiles.highlight(1), 1.0);
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, QPoint(20, 30));
    frames(0.1);
    EXPECT_GT(tiles.highlight(1), 0.0);
    frames(0.2);
    EXPECT_EQ(tiles.highlight(1), 0.0);
}

// Larger type wraps what would be cut: a card's title, a big button's title (after shrinking
// it to 0.85 of its size), the placing tiles' words; without it they stay on one line, cut at
// the end, and a big button still shrinks first.
TEST(CardParts, LargerTypeWrapsWhatWouldBeCut) {
    const QString title = "A speaker by the window in the living room";
    const QString joinedBack = title;
    CardHead head(QColor(232, 132, 96, 60), StageGlyph::speaker, QColor(232, 132, 96), title,
                  "AirPlay · 2.4 m");
    struct Row {
        bool larger;
        int most;  // lines the title may take
    } rows[] = {{false, 1}, {true, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.larger);
        kitValues().largerType = r.larger;
        const QStringList lines = head.titleLines(200);
        if (!r.larger) {
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines[0].endsWith(QChar(0x2026)));
            EXPECT_FALSE(head.hasHeightForWidth());
        } else {
            EXPECT_GE(lines.size(), 2);
            EXPECT_LE(lines.size(), r.most);
            EXPECT_EQ(lines.join(' '), joinedBack);
            EXPECT_GT(head.heightForWidth(200), head.sizeHint().height());
        }

        // A big button: a little short of room shrinks the title, much too little wraps it (or
        // cuts it without larger type) at 0.85 of its size.
        const QString words = "Bring it onto the stage";
        const double full =
            QFontMetricsF(Face::system(14, Face::Weight::semibold)).horizontalAdvance(words);
        const BigTitle near = fitBigTitle(words, 0.9 * full);
        EXPECT_NEAR(near.scale, 0.9, 0.03);
        EXPECT_GT(near.scale, 0.85);
        EXPECT_EQ(near.lines, QStringList{words});
        const BigTitle tight = fitBigTitle(words, 0.5 * full);
        EXPECT_EQ(tight.scale, 0.85);
        if (r.larger) {
            EXPECT_EQ(tight.lines.join(' '), words);
            EXPECT_GE(tight.lines.size(), 2);
        } else {
            ASSERT_EQ(tight.lines.size(), 1);
            EXPECT_TRUE(tight.lines[0].endsWith(QChar(0x2026)));
        }
        CardButton* big = makeBigButton(words, [] {});
        EXPECT_EQ(big->hasHeightForWidth(), r.larger);
        if (r.larger) {
            EXPECT_GT(big->heightForWidth(int(0.5 * full) + 16), 42);
        }
        delete big;
    }

    // The placing tiles' words, in tiles narrower than "Straight ahead".
    const Seat seat{2, 3, 1.2, 0};
    for (bool larger : {false, true}) {
        kitValues().largerType = larger;
        PlaceTiles tiles(SoundStage::fromPolar(0, 2.0, 0, seat), seat, 30, std::nullopt,
                         StageRgb{232, 132, 96}, [](const Point3&) {});
        tiles.resize(3 * 84 + 16, 96);
        tiles.show();
        QApplication::processEvents();
        QWidget* dial = tiles.tile(0);
        EXPECT_EQ(dial->minimumHeight() > 84, larger) << larger;
    }
    kitValues().largerType = false;
}

TEST(StageGlyphs, DrawnAtSizeAndWeight) {
    QImage sheet(21 * 30, 40, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(11, 12, 15));
    QPainter p(&sheet);
    for (std::size_t i = 0; i < StageGlyphs::all.size(); ++i)
        paintGlyph(p, StageGlyphs::all[i], QRectF(30.0 * i, 0, 30, 40), 17, 1.7, Qt::white);
    p.end();
    save(sheet, "glyphs");
    // The minus is one line from (5, 10) to (15, 10) of the box: 1.445 points thick at size 17.
    const int minus = static_cast<int>(
        std::find(StageGlyphs::all.begin(), StageGlyphs::all.end(), StageGlyph::minus) -
        StageGlyphs::all.begin());
    const double x = 30.0 * minus + 15, y = 20;
    EXPECT_GT(sheet.pixelColor(int(x), int(y)).red(), 150);
    EXPECT_LT(sheet.pixelColor(int(x), int(y) + 3).red(), 40);
}

TEST(StageGlass, SolidWithReducedTransparency) {
    QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
    for (bool solid : {false, true}) {
        kitValues().reduceTransparency = solid;
        image.fill(QColor(120, 40, 40));
        QPainter p(&image);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(20, 10, 120, 80), 28, 28);
        paintStageGlass(p, shape, true);
        p.end();
        save(image, solid ? "glass-solid" : "glass");
        const QColor inside = image.pixelColor(80, 50);
        if (solid)
            EXPECT_EQ(inside, QColor(24, 25, 29));
        else
            EXPECT_GT(inside.red(), 24 + 5);  // what lies behind shows through the frost
    }
    kitValues().reduceTransparency = false;
}

class PlaceTilesTest : public ::testing::Test {
  protected:
    const Seat seat{2.6, 3.0, 1.1, 0};
    std::vector<Point3> moved;
    std::unique_ptr<PlaceTiles> tiles;
    void make(Point3 at, std::optional<double> measured = std::nullopt) {
        tiles = std::make_unique<PlaceTiles>(at, seat, 30, measured, StageRgb{232, 132, 96},
                                             [this](const Point3& p) { moved.push_back(p); });
        tiles->resize(300, 96);
        tiles->show();
    }
    QPoint dialAt(double degrees) {
        QWidget* dial = tiles->tile(0);
        const QPoint c(dial->width() / 2, 8 + 20);
        return c + QPoint(int(std::round(15 * std::sin(degrees * M_PI / 180))),
                          int(std::round(-15 * std::cos(degrees * M_PI / 180))));
    }
};

TEST_F(PlaceTilesTest, DragsMoveThroughTheCallback) {
    make(SoundStage::fromPolar(0.4, 2.0, 0, seat));
    shoot(*tiles, "tiles");
    // A press on the ruler that does not move moves nothing; 32 points right is 3 m farther.
    QWidget* ruler = tiles->tile(1);
    QTest::mousePress(ruler, Qt::LeftButton, {}, QPoint(20, 30));
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(tiles->hot(), 1);
    QTest::mouseMove(ruler, QPoint(52, 30));
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, QPoint(52, 30));
    ASSERT_FALSE(moved.empty());
    EXPECT_NEAR(SoundStage::polar(moved.back(), seat).dist, 5.0, 1e-9);
    EXPECT_FALSE(tiles->hot().has_value());

    // The side view: 36 points up raises the speaker 2.6 m.
    moved.clear();
    QWidget* side = tiles->tile(2);
    QTest::mousePress(side, Qt::LeftButton, {}, QPoint(40, 60));
    QTest::mouseMove(side, QPoint(40, 24));
    QTest::mouseRelease(side, Qt::LeftButton, {}, QPoint(40, 24));
    ASSERT_FALSE(moved.empty());
    EXPECT_NEAR(SoundStage::polar(moved.back(), seat).up, 2.6, 1e-9);

    // A press on the dial turns the speaker to the pressed angle at once, to 5°.
    for (auto [pressed, placed] : {std::pair{7.0, 5.0}, std::pair{-30.0, -30.0}}) {
        moved.clear();
        QTest::mouseClick(tiles->tile(0), Qt::LeftButton, {}, dialAt(pressed));
        ASSERT_FALSE(moved.empty());
        EXPECT_NEAR(SoundStage::polar(moved.front(), seat).bearing * 180 / M_PI, placed, 2.6)
            << pressed;
        const double deg = SoundStage::polar(moved.front(), seat).bearing * 180 / M_PI;
        EXPECT_NEAR(std::fmod(std::fabs(deg) + 1e-9, 5.0), 0, 1e-6);
    }
}

TEST_F(PlaceTilesTest, MeasuredDistanceLocksTheRuler) {
    make(SoundStage::fromPolar(0.2, 2.0, 0, seat), 2.0);
    shoot(*tiles, "tiles-measured");
    QTest::mousePress(tiles->tile(1), Qt::LeftButton, {}, QPoint(20, 30));
    QTest::mouseMove(tiles->tile(1), QPoint(60, 30));
    QTest::mouseRelease(tiles->tile(1), Qt::LeftButton, {}, QPoint(60, 30));
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(tiles->tile(1)->toolTip(), "Measured from your seat");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tiles->tile(1));
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_TRUE(moved.empty());
    QAccessibleInterface* dir = QAccessible::queryAccessibleInterface(tiles->tile(0));
    EXPECT_EQ(dir->text(QAccessible::Name), "Direction");
    dir->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_NEAR(SoundStage::polar(moved[0], seat).bearing * 180 / M_PI, 30, 1e-9);  // 11.5° → 30°
}

}  // namespace
}  // namespace ondrel
