// The main window's frame over a real model: sheets laid over it (place, dimming, the wheel,
// focus, single keys), the header's hooks and buttons, the tab switch and the Apps view bound
// to the model's tab, and the window taking the model's requests.

#include "app/views/main_window/sheet_host.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include "../kit/kit_shots.h"
#include "../rows/strip_world.h"
#include "app/views/kit/desk_knob.h"
#include "app/views/kit/wheel_hub.h"
#include "app/views/main_window/console.h"
#include "app/views/main_window/main_window.h"
#include "app/views/rows/output_strip.h"
#include "uikit/motion.h"

namespace ondrel::testkit {
namespace {

// A small card with a field and a button, as the sheets are.
QWidget* card(QSize size) {
    auto* sheet = new QWidget;
    sheet->setFixedSize(size);
    sheet->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(sheet);
    column->addWidget(new QLineEdit(sheet));
    column->addWidget(new QPushButton("Done", sheet));
    return sheet;
}

class WindowWorld : public StripWorld {
  protected:
    void open() {
        window = std::make_unique<MainWindow>(*model, Theme{});
        window->resize(MainWindow::defaultSize);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        // Space as the shell gives it to the window.
        auto* space = new QAction(window.get());
        space->setShortcut(QKeySequence(Qt::Key_Space));
        space->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(space, &QAction::triggered, [this] { ++spaces; });
        window->addAction(space);
    }
    void save(const QString& name) {
        const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/main_window");
        QDir().mkpath(folder);
        window->grab().save(folder + "/" + name + ".png");
    }
    std::unique_ptr<MainWindow> window;
    int spaces = 0;
};

// With motion on, a sheet fades in as it slides down, and fades out as it moves back up when
// it goes (its dismissal has run at once; only its picture lingers).
TEST_F(WindowWorld, SheetsFadeInAndOut) {
    makeRows();
    open();
    qputenv("ONDREL_ANIMATIONS", "on");
    auto* sheet = new QWidget;
    sheet->setFixedSize(300, 200);
    int dismissed = 0;
    window->sheets()->present(sheet, true, [&] { ++dismissed; });
    auto opacity = [&](QWidget* w) {
        auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    EXPECT_LT(opacity(sheet), 0.5) << "it starts faint";
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->graphicsEffect() == nullptr; }, 2000))
        << "in place and whole";
    const int top = sheet->y();
    QPointer<QWidget> leaving(sheet);
    window->sheets()->dismiss(sheet);
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(window->sheets()->isOpen());
    ASSERT_TRUE(leaving);
    EXPECT_TRUE(leaving->isVisible()) << "still fading out";
    // A loaded machine can starve the event loop for the whole fade: the sheet may be gone by
    // the first look.
    EXPECT_TRUE(QTest::qWaitFor([&] { return leaving.isNull() || opacity(leaving) < 0.6; }, 2000));
    if (leaving) {
        EXPECT_LT(leaving->y(), top) << "moving back up";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return leaving.isNull(); }, 2000)) << "gone";
    EXPECT_FALSE(window->sheets()->isVisible());
    qputenv("ONDREL_ANIMATIONS", "off");
}

// With motion on, a change of tab cross-fades: the tab that went lies over the one that came
// as a picture and fades out on the desk-switch spring, then goes; the new tab takes the
// clicks at once.
TEST_F(WindowWorld, TabsCrossFade) {
    makeRows();
    open();
    auto* apps = new QWidget;
    apps->setAutoFillBackground(true);
    QPalette palette = apps->palette();
    palette.setColor(QPalette::Window, Qt::white);
    apps->setPalette(palette);
    window->setAppsView(apps);
    model->setMainTab(MixerTab::outputs);
    QCoreApplication::processEvents();
    const QPoint probe = apps->mapTo(window.get(), apps->rect().center()) + QPoint(0, 40);
    const int outputsShade = window->grab().toImage().pixelColor(probe).lightness();
    qputenv("ONDREL_ANIMATIONS", "on");
    FrameClock::shared().setManual(true, 1000);
    model->setMainTab(MixerTab::apps);
    EXPECT_TRUE(apps->isVisible()) << "the new tab is there at once";
    auto* fade = window->findChild<QWidget*>(QStringLiteral("tabFade"));
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
    FrameClock::shared().advance(0.12);
    const int midway = window->grab().toImage().pixelColor(probe).lightness();
    FrameClock::shared().advance(1.5);
    QPointer<QWidget> leaving(fade);
    FrameClock::shared().setManual(false);
    qputenv("ONDREL_ANIMATIONS", "off");
    EXPECT_TRUE(QTest::qWaitFor([&] { return leaving.isNull(); }, 2000)) << "gone at rest";
    const int appsShade = window->grab().toImage().pixelColor(probe).lightness();
    EXPECT_GT(appsShade, outputsShade + 100)
        << "probe " << probe.x() << "," << probe.y() << " midway " << midway;
    EXPECT_GT(midway, outputsShade + 15) << "the Apps tab shows through";
    EXPECT_LT(midway, appsShade - 15) << "the console still shows over it";

    // With motion off the tab changes at once and nothing lies over it.
    model->setMainTab(MixerTab::outputs);
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("tabFade")), nullptr);
    EXPECT_TRUE(window->console()->isVisible());
}

TEST(SheetPlacement, TwentyFourFromTheTopAndTheSides) {
    struct Case {
        const char* name;
        QSize host, hint;
        bool fixed;
        QRect expected;
    };
    const Case cases[] = {
        {"fixed card centred", {1000, 640}, {480, 300}, true, {260, 24, 480, 300}},
        {"wide card kept 24 from each side", {1000, 640}, {2000, 300}, false, {24, 24, 952, 300}},
        {"tall card kept 24 from the bottom", {1000, 640}, {480, 900}, true, {260, 24, 480, 592}},
        {"tiny window: nothing negative", {30, 30}, {480, 300}, true, {15, 24, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SheetHost::placement(c.host, c.hint, c.fixed), c.expected);
    }
}

TEST_F(WindowWorld, SheetCoversTheWindowUntilDismissed) {
    makeRows();
    open();
    SheetHost* sheets = window->sheets();
    DeskKnob* knob = window->console()->strips()[0]->knob();
    EXPECT_FALSE(wheelCovered(knob));

    int closed = 0;
    QWidget* sheet = card({480, 300});
    sheets->present(sheet, /*dimmingCloses=*/false, [&] { ++closed; });
    EXPECT_EQ(sheet->geometry(), QRect(260, SheetHost::topInset, 480, 300));
    EXPECT_TRUE(wheelCovered(knob)) << "the wheel turns nothing under a sheet";
    EXPECT_FALSE(wheelCovered(sheet)) << "the sheet's own controls still take the wheel";
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << "the sheet takes the keys";
    save("sheet_open");
    // The dimming darkens the content around the card.
    const QImage dimmed = window->grab().toImage();
    sheets->hide();
    const QImage plain = window->grab().toImage();
    sheets->show();
    const QPoint outside(100, 600);
    EXPECT_LT(dimmed.pixelColor(outside).lightness(), plain.pixelColor(outside).lightness());

    // A click on the dimming leaves a card that must be answered (pairing, password).
    QTest::mouseClick(sheets, Qt::LeftButton, {}, QPoint(40, 500));
    EXPECT_TRUE(sheets->holds(sheet));
    // Tab cannot wander out to the content.
    window->console()->strips()[0]->knob()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));

    sheets->dismiss(sheet);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(sheets->isOpen());
    EXPECT_FALSE(wheelCovered(knob));
    sheets->dismiss(sheet);
    EXPECT_EQ(closed, 1) << "told once";
}

TEST_F(WindowWorld, DimmingClosesOnlyWhenAskedAndSheetsStack) {
    makeRows();
    open();
    SheetHost* sheets = window->sheets();
    QWidget* under = card({500, 400});
    QWidget* over = card({300, 200});
    int closedUnder = 0, closedOver = 0;
    sheets->present(under, true, [&] { ++closedUnder; });
    sheets->present(over, false, [&] { ++closedOver; });
    EXPECT_EQ(sheets->top(), over);
    EXPECT_FALSE(under->isVisible()) << "only the top sheet shows";
    QTest::mouseClick(sheets, Qt::LeftButton, {}, QPoint(40, 600));
    EXPECT_EQ(closedOver, 0) << "the top card does not close by the dimming";
    sheets->dismiss(over);
    EXPECT_TRUE(under->isVisible());
    QTest::mouseClick(sheets, Qt::LeftButton, {}, QPoint(40, 600));
    EXPECT_EQ(closedUnder, 1);
    EXPECT_FALSE(sheets->isOpen());
    EXPECT_EQ(sheets->room(), MainWindow::defaultSize.height() - 56);
}

TEST_F(WindowWorld, SingleKeysWaitWhileTypingOrUnderASheet) {
    makeRows();
    open();
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(spaces, 1);

    // Typing a name: Space is a space.
    OutputStrip* strip = window->console()->strips()[0];
    strip->beginRename();
    ASSERT_TRUE(waitFor([&] { return strip->nameField()->hasFocus(); }));
    strip->nameField()->setText("A");
    QTest::keyClick(strip->nameField(), Qt::Key_Space);
    EXPECT_EQ(spaces, 1);
    EXPECT_EQ(strip->nameField()->text(), "A ");
    QTest::keyClick(strip->nameField(), Qt::Key_Escape);

    // A sheet's button takes Space for itself.
    QWidget* sheet = card({300, 200});
    int pressed = 0;
    auto* done = sheet->findChild<QPushButton*>();
    QObject::connect(done, &QPushButton::clicked, [&] { ++pressed; });
    window->sheets()->present(sheet, true);
    done->setFocus();
    QTest::keyClick(done, Qt::Key_Space);
    EXPECT_EQ(spaces, 1);
    EXPECT_EQ(pressed, 1);
    window->sheets()->dismiss(sheet);
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(spaces, 2);
}

TEST_F(WindowWorld, HeaderHooksAndRequests) {
    makeRows();
    open();
    EXPECT_FALSE(window->inviteButton()->isVisible());
    EXPECT_FALSE(window->roomButton()->isVisible());
    EXPECT_FALSE(window->settingsButton()->isVisible());
    int invites = 0, rooms = 0, settings = 0, searches = 0;
    window->setInvite([&] { ++invites; });
    window->setOpenRoom([&] { ++rooms; });
    window->setOpenSettings([&] { ++settings; });
    window->setOpenSearch([&] { ++searches; });
    for (QAbstractButton* button :
         {window->inviteButton(), window->roomButton(), window->settingsButton()}) {
        ASSERT_TRUE(button->isVisible());
        EXPECT_LT(button->mapTo(window.get(), QPoint(0, 0)).y(), MainWindow::headerHeight);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    EXPECT_EQ(invites, 1);
    EXPECT_EQ(rooms, 1);
    EXPECT_EQ(settings, 1);

    struct Case {
        MainWindowRequest request;
        const int* counter;
    };
    for (const Case& c :
         {Case{MainWindowRequest::invite, &invites}, Case{MainWindowRequest::settings, &settings},
          Case{MainWindowRequest::search, &searches}}) {
        const int before = *c.counter;
        model->setMainWindowRequest(c.request);
        EXPECT_EQ(*c.counter, before + 1);
        EXPECT_FALSE(model->mainWindowRequest()) << "taken and cleared";
    }

    // The switch sits in the header's middle; the Apps view follows the model's tab.
    auto* tabSwitch = new QPushButton("Outputs | Apps");
    window->setTabSwitch(tabSwitch);
    auto* apps = new QWidget;
    window->setAppsView(apps);
    QCoreApplication::processEvents();
    const int middle = tabSwitch->mapTo(window.get(), tabSwitch->rect().center()).x();
    EXPECT_NEAR(middle, window->width() / 2, 60);
    model->setMainTab(MixerTab::outputs);
    EXPECT_TRUE(window->console()->isVisible());
    model->setMainWindowRequest(MainWindowRequest::apps);
    EXPECT_EQ(model->mainTab(), MixerTab::apps);
    EXPECT_TRUE(apps->isVisible());
    EXPECT_FALSE(window->console()->isVisible());
    model->setMainTab(MixerTab::outputs);
    EXPECT_TRUE(window->console()->isVisible());
}

TEST_F(WindowWorld, RequestMadeBeforeTheWindowIsTaken) {
    makeRows();
    model->setMainTab(MixerTab::outputs);
    model->setMainWindowRequest(MainWindowRequest::apps);
    open();
    EXPECT_FALSE(model->mainWindowRequest());
    EXPECT_EQ(model->mainTab(), MixerTab::apps);
}

}  // namespace
}  // namespace ondrel::testkit
