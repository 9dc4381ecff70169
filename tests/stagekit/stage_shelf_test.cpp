#include <QAccessible>
#include <QDir>

#include "stage_view_fixture.h"

namespace ondrel::testing_stage {
namespace {

class StageShelfTest : public StageViewTest {};

TEST_F(StageShelfTest, EmptyShelfShowsItsPlaceholder) {
    StageShelf* shelf = view.shelf();
    EXPECT_EQ(shelf->header(), "OTHER ROOMS");
    EXPECT_TRUE(shelf->speakers().empty());
    EXPECT_EQ(shelf->button(0), nullptr);
    // Set in 16 points from the trailing edge and max(clearTop − 22, 12) from the top.
    EXPECT_NEAR(shelf->trayFrame().right(), 480 - 16, 0.51);
    EXPECT_NEAR(shelf->trayFrame().top(), 12, 0.51);
    view.setClear(60, 30);
    EXPECT_NEAR(shelf->trayFrame().top(), 38, 0.51);
    // The model knows where the tray is, for drops.
    EXPECT_NEAR(model.shelfFrame().x, shelf->trayFrame().x(), 1e-9);
    EXPECT_NEAR(model.shelfFrame().width, shelf->trayFrame().width(), 1e-9);
    // The capsule behind the row shows only while hot.
    const auto besideRow = [&] {
        const QRectF row = shelf->rowFrame();
        const QPoint at = (QPointF(row.left() - 3, row.center().y()) - shelf->pos()).toPoint();
        return shelf->grab().toImage().pixelColor(at).alpha();
    };
    EXPECT_EQ(besideRow(), 0);
    model.setShelfHot(true);
    EXPECT_GT(besideRow(), 0);
    model.setShelfHot(false);
    EXPECT_EQ(besideRow(), 0);
}

// A button's glass frosts what lies under it: the same shelf over a red and over a blue floor
// takes on each colour, blurred, where its glyph leaves the disc clear.
TEST_F(StageShelfTest, ButtonsFrostWhatLiesBehind) {
    view.setSpeakers({speaker(4, std::nullopt, "Kitchen")});
    StageShelf* shelf = view.shelf();
    QAbstractButton* button = shelf->button(4);
    ASSERT_NE(button, nullptr);
    const QPoint probe = button->geometry().center() + QPoint(-11, 0);
    const auto shoot = [&] {
        QImage shot(shelf->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::black);
        shelf->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        return shot.pixelColor(probe);
    };
    const auto over = [&](QColor floor) {
        shelf->setBehind([floor](const QRectF& r) {
            QImage image(r.size().toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(floor);
            return image;
        });
        return shoot();
    };
    const QColor red = over(Qt::red), blue = over(Qt::blue);
    EXPECT_GT(red.red() - red.blue(), 40);
    EXPECT_GT(blue.blue() - blue.red(), 40);
    // Nothing behind: a plain tint.
    shelf->setBehind({});
    const QColor plain = shoot();
    EXPECT_LT(std::abs(plain.red() - plain.blue()), 20);
}

TEST_F(StageShelfTest, CaptionsAndPlacesNameTheRoom) {
    struct Row {
        std::optional<std::string> zone;
        const char* caption;
        const char* spoken;
    } rows[] = {
        {"Kitchen", "KITCHEN", "Den, in the \u2068Kitchen\u2069"},
        {"Another room", "OTHER", "Den, in another room"},
        {"<b>Loft</b>", "<B>LOFT</B>", "Den, in the \u2068<b>Loft</b>\u2069"},
    };
    for (const Row& r : rows) {
        StageSpeaker den = speaker(4, std::nullopt, r.zone);
        den.name = "Den";
        view.setSpeakers({den});
        EXPECT_EQ(StageShelf::caption(den), QString::fromUtf8(r.caption));
        QAbstractButton* button = view.shelf()->button(4);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->accessibleName(), QString::fromUtf8(r.spoken));
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->text(QAccessible::Name), QString::fromUtf8(r.spoken));
    }
}

TEST_F(StageShelfTest, ButtonsToggleTheSelection) {
    view.setSpeakers({speaker(1, std::nullopt, "Kitchen"), speaker(2, std::nullopt, "Loft")});
    std::vector<std::optional<int>> told;
    QObject::connect(&view, &StageView::selectionChanged,
                     [&](std::optional<int> s) { told.push_back(s); });
    view.setSelection(StageView::seatID);
    view.shelf()->button(1)->click();
    EXPECT_EQ(view.selection(), 1);
    EXPECT_TRUE(view.shelf()->button(1)->isChecked());
    view.shelf()->button(2)->click();
    EXPECT_EQ(view.selection(), 2);
    EXPECT_FALSE(view.shelf()->button(1)->isChecked());
    view.shelf()->button(2)->click();
    EXPECT_FALSE(view.selection().has_value());
    EXPECT_EQ(told, (std::vector<std::optional<int>>{1, 2, std::nullopt}));
}

TEST_F(StageShelfTest, HotShelfSwellsAndFreshSpeakersPop) {
    view.setSpeakers({speaker(1, std::nullopt, "Kitchen")});
    model.setShelfHot(true);
    EXPECT_EQ(view.shelf()->header(), "DROP TO MOVE IT OUT");
    EXPECT_NEAR(view.shelf()->swell(), 1.06, 1e-12);
    model.setShelfHot(false);
    EXPECT_EQ(view.shelf()->header(), "OTHER ROOMS");
    EXPECT_EQ(view.shelf()->swell(), 1);
    model.setFresh(1);
    EXPECT_NEAR(view.shelf()->pop(1), 1.12, 1e-12);
    model.setFresh(std::nullopt);
    EXPECT_EQ(view.shelf()->pop(1), 1);
}

}  // namespace
}  // namespace ondrel::testing_stage

namespace ondrel::testing_stage {
namespace {

TEST(StageShelfRightToLeft, StageAndShelfStayLeftToRight) {
    TestLoop loop;
    QApplication::setLayoutDirection(Qt::RightToLeft);
    auto host = std::make_shared<Host>();
    StageView view(host);
    view.resize(480, 588);
    view.setClear(34, 30);
    RoomState room = RoomState::initial();
    room.enabled = true;
    view.setRoom(room);
    StageSpeaker kitchen;
    kitchen.id = 2;
    kitchen.name = "Kitchen speaker";
    kitchen.place.zone = "Kitchen";
    view.setSpeakers({kitchen});
    view.show();
    EXPECT_EQ(view.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(view.scene()->layoutDirection(), Qt::LeftToRight);
    // The shelf keeps the top right corner.
    EXPECT_NEAR(view.shelf()->trayFrame().right(), 480 - 16, 0.51);
    EXPECT_EQ(view.shelf()->header(), "OTHER ROOMS");
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/room");
    QDir().mkpath(folder);
    EXPECT_TRUE(view.grab().save(folder + "/stage_view_right_to_left.png"));
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace ondrel::testing_stage
