#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include "app/views/kit/desk_strip.h"
#include "kit_shots.h"
#include "pool_threads.h"

namespace ondrel {
namespace {

// A block of strong colour inside a column, to see the column's opacity and saturation.
class Swatch : public QWidget {
  public:
    explicit Swatch(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }
    void setColor(QColor color) {
        color_ = color;
        update();
    }

    int paints() const { return paints_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        ++paints_;
        QPainter(this).fillRect(rect(), color_);
    }

  private:
    QColor color_{232, 60, 40};
    int paints_ = 0;
};

double saturation(const QColor& c) {
    return c.toHsv().hsvSaturationF();
}

TEST(DeskFrames, CardsAndColumnsInBothDirections) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QWidget root;
        root.setLayoutDirection(direction);
        root.setAutoFillBackground(true);
        QPalette p = root.palette();
        p.setColor(QPalette::Window, QColor(11, 11, 13));
        root.setPalette(p);
        auto* layout = new QHBoxLayout(&root);
        auto* card = new DeskCard(160, true, &root);
        layout->addWidget(card);
        auto* row = new QHBoxLayout(card->content());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        DeskColumn* plain = new DeskColumn(84, card->content());
        DeskColumn* faded = new DeskColumn(84, card->content());
        faded->setOpacity(0.5);
        faded->setDesaturated(true);
        for (DeskColumn* column : {plain, faded}) {
            column->column()->addWidget(new Swatch(column), 0, Qt::AlignHCenter);
            row->addWidget(column);
        }
        row->addStretch();
        root.resize(420, 260);
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
        const QImage shot = testkit::shoot(
            root, QString("desk-frames-%1").arg(direction == Qt::LeftToRight ? "ltr" : "rtl"));

        auto at = [&](QWidget* w, QPoint p) { return shot.pixelColor(w->mapTo(&root, p)); };
        const QColor full = at(plain, QPoint(42, 32));
        const QColor dull = at(faded, QPoint(42, 32));
        EXPECT_GT(saturation(full), 0.7);
        EXPECT_LT(saturation(dull), saturation(full) * 0.5) << testkit::describe(dull);
        EXPECT_LT(dull.lightness(), full.lightness());  // half opacity over the dark card
        // The hairline separates a column from its neighbour on its trailing side.
        const int trailing = direction == Qt::LeftToRight ? 83 : 0;
        const int inside = direction == Qt::LeftToRight ? 81 : 2;
        EXPECT_GT(at(plain, QPoint(trailing, 100)).lightness(),
                  at(plain, QPoint(inside, 100)).lightness() + 5)
            << testkit::describe(at(plain, QPoint(trailing, 100)));
        // The card clips its content to its rounded corner: the corner pixel shows the card's
        // backdrop, not the column.
        const QPoint corner = card->content()->mapTo(&root, QPoint(1, 1));
        EXPECT_LT(shot.pixelColor(corner).lightness(), 30);
    }
}

TEST(DeskFrames, AGreyedColumnShowsWhatItsContentDrawsNow) {
    QWidget root;
    root.setAutoFillBackground(true);
    QPalette p = root.palette();
    p.setColor(QPalette::Window, QColor(11, 11, 13));
    root.setPalette(p);
    auto* column = new DeskColumn(84, &root);
    auto* swatch = new Swatch(column);
    column->column()->addWidget(swatch, 0, Qt::AlignHCenter);
    column->setDesaturated(true);
    root.resize(120, 120);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    const QPoint probe = swatch->mapTo(&root, QPoint(20, 20));
    // Unchanged frames and changed ones alike: each grab shows the swatch's colour of the moment,
    // greyed.
    for (const QColor& colour :
         {QColor(232, 60, 40), QColor(232, 60, 40), QColor(40, 60, 232), QColor(232, 60, 40)}) {
        swatch->setColor(colour);
        const QColor shown = root.grab().toImage().pixelColor(probe);
        SCOPED_TRACE(testkit::describe(shown));
        EXPECT_LT(saturation(shown), saturation(colour) * 0.6);
        if (colour.red() > colour.blue()) {
            EXPECT_GT(shown.red(), shown.blue());
        } else {
            EXPECT_GT(shown.blue(), shown.red());
        }
    }
}

// A held column repaints from the picture it kept, which must be what its content draws now:
// the same pixels as rendering it afresh, and a change made deep inside it or while it was out
// of view shows on the next repaint.
TEST(DeskFrames, AGreyedColumnRepaintsFromAKeptPictureOnlyWhileItsContentIsUnchanged) {
    QWidget root;
    root.setAutoFillBackground(true);
    QPalette p = root.palette();
    p.setColor(QPalette::Window, QColor(11, 11, 13));
    root.setPalette(p);
    auto* page = new QWidget(&root);  // a tab page the column leaves view with
    page->resize(120, 120);
    auto* column = new DeskColumn(84, page);
    auto* holder = new QWidget(column);
    holder->setFixedSize(40, 40);
    auto* swatch = new Swatch(holder);
    column->column()->addWidget(holder, 0, Qt::AlignHCenter);
    column->setDesaturated(true);
    column->setOpacity(0.5);
    root.resize(120, 120);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    ASSERT_TRUE(testkit::waitFor(
        [&] { return column->shownSaturation() == 0.25 && column->shownOpacity() == 0.5; }));
    const QPoint probe = swatch->mapTo(&root, QPoint(20, 20));

    const QImage first = root.grab().toImage();
    const int paints = swatch->paints();
    const QImage kept = root.grab().toImage();
    EXPECT_EQ(swatch->paints(), paints);  // drawn from the kept picture
    swatch->update();                     // the same content, rendered afresh
    const QImage fresh = root.grab().toImage();
    EXPECT_GT(swatch->paints(), paints);
    EXPECT_EQ(kept, first);
    EXPECT_EQ(kept, fresh);

    page->hide();
    swatch->setColor(QColor(40, 60, 232));
    page->show();
    const QColor shown = root.grab().toImage().pixelColor(probe);
    EXPECT_GT(shown.blue(), shown.red()) << testkit::describe(shown);
}

// A card repainted in part (beside a meter, several times a second while sending) looks as the
// whole card does there, and is drawn on this thread: Qt's raster engine hands a tall image to
// its thread pool and waits for it, which costs more than the drawing.
TEST(DeskFrames, ACardRepaintedInPartLooksTheSameAndLeavesThePoolAsleep) {
    QWidget root;
    auto* layout = new QHBoxLayout(&root);
    auto* card = new DeskCard(220, true, &root);
    layout->addWidget(card);
    root.resize(420, 300);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    const QImage whole = card->grab().toImage();
    const QRect meter(40, 20, 12, 180), other(200, 20, 12, 180);
    const auto before = testkit::poolThreadSwitches();
    for (int i = 0; i < 20; ++i) card->repaint(QRegion(meter) + other);
    EXPECT_EQ(testkit::poolThreadsWokenSince(before), std::vector<std::string>{});
    EXPECT_EQ(card->grab(meter).toImage(), whole.copy(meter));
}

}  // namespace
}  // namespace ondrel
