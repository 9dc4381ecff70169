// The Outputs/Apps switch: arrows in both reading directions, a click on the chosen segment,
// the lens's place, its accessibility, and a screenshot of both placements.
#include "app/views/apps/mixer_tab_switch.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QTest>

namespace ondrel {
namespace {

struct SwitchWorld {
    explicit SwitchWorld(MixerTabSwitch::Placement placement = MixerTabSwitch::Placement::window,
                         Qt::LayoutDirection direction = Qt::LeftToRight)
        : view(Theme::forAppearance(Appearance::dark, true), placement, [this](MixerTab tab) {
              chosen.push_back(tab);
              view.setSelection(tab);
          }) {
        view.setLayoutDirection(direction);
        view.resize(view.sizeHint().expandedTo(QSize(240, 34)));
        view.show();
    }
    MixerTabSwitch view;
    std::vector<MixerTab> chosen;
};

TEST(MixerTabSwitchTest, ArrowsStepInReadingOrderAndStopAtTheEnds) {
    struct Case {
        Qt::LayoutDirection direction;
        MixerTab from;
        Qt::Key key;
        std::optional<MixerTab> chosen;
    };
    const Case cases[] = {
        {Qt::LeftToRight, MixerTab::apps, Qt::Key_Right, std::nullopt},
        {Qt::LeftToRight, MixerTab::apps, Qt::Key_Left, MixerTab::outputs},
        {Qt::LeftToRight, MixerTab::outputs, Qt::Key_Right, MixerTab::apps},
        {Qt::LeftToRight, MixerTab::outputs, Qt::Key_Left, std::nullopt},
        {Qt::RightToLeft, MixerTab::outputs, Qt::Key_Left, MixerTab::apps},
        {Qt::RightToLeft, MixerTab::apps, Qt::Key_Left, std::nullopt},
        {Qt::RightToLeft, MixerTab::apps, Qt::Key_Right, MixerTab::outputs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.direction == Qt::RightToLeft ? "rtl " : "ltr ")
                                        << rawValue(c.from) << " key " << c.key);
        SwitchWorld world(MixerTabSwitch::Placement::window, c.direction);
        world.view.setSelection(c.from);
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(&world.view, &press);
        EXPECT_TRUE(press.isAccepted());  // taken at either end too
        if (c.chosen) {
            ASSERT_EQ(world.chosen.size(), 1u);
            EXPECT_EQ(world.chosen[0], *c.chosen);
        } else {
            EXPECT_TRUE(world.chosen.empty());
        }
    }
}

TEST(MixerTabSwitchTest, ClicksChooseOnlyAnotherTabAndTheLensFollows) {
    SwitchWorld world;
    QTest::mouseClick(world.view.segment(MixerTab::outputs), Qt::LeftButton);
    EXPECT_TRUE(world.chosen.empty());
    EXPECT_TRUE(world.view.segment(MixerTab::outputs)->isChecked());
    EXPECT_EQ(world.view.lensRect(), QRectF(world.view.segment(MixerTab::outputs)->geometry()));
    QTest::mouseClick(world.view.segment(MixerTab::apps), Qt::LeftButton);
    ASSERT_EQ(world.chosen, std::vector<MixerTab>{MixerTab::apps});
    EXPECT_TRUE(world.view.segment(MixerTab::apps)->isChecked());
    EXPECT_FALSE(world.view.segment(MixerTab::outputs)->isChecked());
    EXPECT_EQ(world.view.lensRect(), QRectF(world.view.segment(MixerTab::apps)->geometry()));
}

// With motion on the lens springs across: part way after a few frames, at rest on the new
// segment after the spring has settled. A choice made on the switch moves on its own quicker
// spring; one from elsewhere (a menu command) on the slower desk switch.
TEST(MixerTabSwitchTest, TheLensSpringsAcross) {
    qputenv("ONDREL_ANIMATIONS", "on");
    FrameClock::shared().setManual(true, 1000);
    SwitchWorld clicked, elsewhere;
    const QRectF outputs = QRectF(clicked.view.segment(MixerTab::outputs)->geometry());
    const QRectF apps = QRectF(clicked.view.segment(MixerTab::apps)->geometry());
    QTest::mouseClick(clicked.view.segment(MixerTab::apps), Qt::LeftButton);
    elsewhere.view.setSelection(MixerTab::apps);
    EXPECT_EQ(clicked.view.lensRect(), outputs) << "it starts where it was";
    FrameClock::shared().advance(0.08);
    const QRectF midClicked = clicked.view.lensRect();
    const QRectF midElsewhere = elsewhere.view.lensRect();
    QImage frame(clicked.view.size(), QImage::Format_ARGB32);
    frame.fill(QColor(23, 23, 27));  // the window's dark surface
    clicked.view.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    FrameClock::shared().advance(2);
    const bool moving = clicked.view.lensMoving() || elsewhere.view.lensMoving();
    const QRectF restClicked = clicked.view.lensRect();
    const QRectF restElsewhere = elsewhere.view.lensRect();
    FrameClock::shared().setManual(false);
    qputenv("ONDREL_ANIMATIONS", "off");

    EXPECT_GT(midClicked.left(), outputs.left() + 4);
    EXPECT_LT(midClicked.left(), apps.left() - 4);
    EXPECT_LT(midElsewhere.left(), midClicked.left()) << "the desk switch is the slower spring";
    EXPECT_GT(midElsewhere.left(), outputs.left());
    // The sampled frame shows the lens part way: lit at its middle, not over the far end.
    const QPoint lensMiddle = QPoint(int(midClicked.center().x()), int(apps.top()) + 4);
    const QPoint farEnd = QPoint(int(apps.right()) - 8, int(apps.top()) + 4);
    EXPECT_GT(frame.pixelColor(lensMiddle).lightness(), frame.pixelColor(farEnd).lightness());
    EXPECT_FALSE(moving);
    EXPECT_EQ(restClicked, apps);
    EXPECT_EQ(restElsewhere, apps);
}

TEST(MixerTabSwitchTest, ReadsAsATabBarNamedMixer) {
    SwitchWorld world;
    world.view.setSelection(MixerTab::apps);
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(&world.view);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(QAccessible::Name).toStdString(), "Mixer");
    QAccessibleInterface* apps =
        QAccessible::queryAccessibleInterface(world.view.segment(MixerTab::apps));
    EXPECT_EQ(apps->text(QAccessible::Name).toStdString(), "Apps");
    EXPECT_TRUE(apps->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(world.view.segment(MixerTab::outputs))
                     ->state()
                     .checked);
    EXPECT_EQ(world.view.toolTip().toStdString(), "Outputs Ctrl+1 · Apps Ctrl+2");
}

TEST(MixerTabSwitchTest, ScreenshotsOfBothPlacements) {
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps");
    QDir().mkpath(folder);
    for (auto placement : {MixerTabSwitch::Placement::window, MixerTabSwitch::Placement::panel}) {
        SwitchWorld world(placement);
        world.view.setSelection(MixerTab::apps);
        // On the window's dark surface, as the header shows it.
        QImage image(world.view.size(), QImage::Format_ARGB32);
        image.fill(QColor(23, 23, 27));
        world.view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.save(folder + (placement == MixerTabSwitch::Placement::window
                                 ? "/tab_switch_window.png"
                                 : "/tab_switch_panel.png"));
        EXPECT_EQ(image.height(), placement == MixerTabSwitch::Placement::window ? 34 : 32);
        // The lens lies under Apps: lighter than the bare track under Outputs.
        const QPoint onApps =
            world.view.segment(MixerTab::apps)->geometry().topLeft() + QPoint(8, 4);
        const QPoint onOutputs =
            world.view.segment(MixerTab::outputs)->geometry().topLeft() + QPoint(8, 4);
        EXPECT_GT(image.pixelColor(onApps).lightness(),
                  image.pixelColor(onOutputs).lightness() + 10);
    }
}

}  // namespace
}  // namespace ondrel
