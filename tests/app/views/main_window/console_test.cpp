// The main window's console over a real model: the reference and solo slots, one 96-px strip
// per shown row, the spread, the add menu (names from outside, the eight-row limit) and the
// whole window offscreen, checked by geometry and pixel probes.

#include "app/views/main_window/console.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <functional>
#include <map>
#include <typeinfo>

#include "../kit/kit_shots.h"
#include "../kit/pool_threads.h"
#include "../rows/strip_world.h"
#include "app/model/reference_slot.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/kit/marquee_text.h"
#include "app/views/main_window/add_menu_entry.h"
#include "app/views/main_window/main_window.h"
#include "app/views/main_window/notice_stack.h"
#include "app/views/rows/output_strip.h"
#include "app/views/start_prompt/start_prompt.h"
#include "app/views/visualisers/visualiser_well.h"
#include "uikit/motion.h"

namespace ondrel::testkit {
namespace {

class ConsoleWorld : public StripWorld {
  protected:
    // The entries' names (before the kind, which stands after a tab).
    QStringList entries(QMenu& menu) {
        QStringList titles;
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator()) titles << action->text().section(u'\t', 0, 0);
        }
        return titles;
    }
    RenameRequest renaming;
};

TEST_F(ConsoleWorld, ReferenceIsTheFirstAudibleUnmutedLocalRow) {
    addOutput("dock", "Dock");
    makeRows({"speakers", "usb", "dock"});
    EXPECT_FALSE(referenceSlot(*model)) << "nothing is audible while paused";
    startSending();
    struct Case {
        const char* name;
        std::function<void()> change;
        std::optional<int> reference;
    };
    const Case cases[] = {
        {"first row", [] {}, 0},
        {"muted first gives way", [&] { model->setMuted(0, true); }, 1},
        {"disabled second is skipped", [&] { model->toggleDisabled(1); }, 2},
        {"every local row muted: the first of them", [&] { model->setMuted(2, true); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        settle();
        EXPECT_EQ(referenceSlot(*model), c.reference);
    }
}

TEST_F(ConsoleWorld, SoloNeedsTwoRows) {
    makeRows({"speakers"});
    EXPECT_FALSE(soloSlot(*model)) << "one unmuted row is not a solo";
    model->addOutput(std::string("usb"));
    settle();
    EXPECT_FALSE(soloSlot(*model));
    model->toggleSolo(1);
    EXPECT_EQ(soloSlot(*model), 1);
}

TEST_F(ConsoleWorld, OneStripPerShownRowAndTheAddMenu) {
    addOutput("rnb", "R&B Room");
    makeRows({"speakers"});
    Console console(*model, renaming);
    ASSERT_EQ(console.strips().size(), 1u);

    std::unique_ptr<QMenu> menu(console.makeAddMenu(nullptr));
    EXPECT_EQ(entries(*menu), (QStringList{"USB DAC", "R&&B Room"}));
    // Without an invite the entry is not offered.
    menu->actions()[1]->trigger();
    settle();
    ASSERT_EQ(model->rows().size(), 2u);
    ASSERT_EQ(console.strips().size(), 2u);
    EXPECT_EQ(console.strips()[1]->slot(), 1);
    EXPECT_EQ(console.strips()[1]->width(), Console::stripWidth);
    EXPECT_EQ(model->rowName(1), "R&B Room");

    int invites = 0;
    console.setInvite([&] { ++invites; });
    menu.reset(console.makeAddMenu(nullptr));
    EXPECT_EQ(entries(*menu), (QStringList{"USB DAC", "Invite guests…"}));
    menu->actions().back()->trigger();
    EXPECT_EQ(invites, 1);

    // A strip's chip reaches the right row after the rows change under it.
    model->removeOutput(0);
    settle();
    ASSERT_EQ(console.strips().size(), 1u);
    QTest::mouseClick(console.strips()[0]->chip(), Qt::LeftButton, {},
                      console.strips()[0]->chip()->rect().center());
    EXPECT_TRUE(model->rows()[0].muted);
}

// Each entry of the add menu shows its output's glyph and kind, so two outputs of one name can
// be told apart; a long name is cut and shown whole in its tooltip.
TEST_F(ConsoleWorld, TheAddMenuShowsEachOutputsGlyphAndKind) {
    addOutput("bt", "USB DAC", 48000, kTransportBluetooth);
    addOutput("long", std::string(80, 'L') + " Studio Monitors");
    makeRows({"speakers"});
    Console console(*model, renaming);
    std::unique_ptr<QMenu> menu(console.makeAddMenu(nullptr));
    std::map<QString, QAction*> byText;
    for (QAction* action : menu->actions()) byText[action->text()] = action;
    ASSERT_TRUE(byText.contains("USB DAC\tUSB")) << entries(*menu).join(", ").toStdString();
    ASSERT_TRUE(byText.contains("USB DAC\tBluetooth"));
    for (const auto& [text, action] : byText) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(action->icon().isNull()) << "the output's glyph";
    }
    // The glyph is drawn: some pixels of its picture are inked.
    const QImage glyph = byText["USB DAC\tUSB"]->icon().pixmap(18, 18).toImage();
    int inked = 0;
    for (int x = 0; x < glyph.width(); ++x)
        for (int y = 0; y < glyph.height(); ++y) inked += glyph.pixelColor(x, y).alpha() > 100;
    EXPECT_GT(inked, 10);
    QAction* longest = nullptr;
    for (const auto& [text, action] : byText)
        if (text.startsWith("LLL")) longest = action;
    ASSERT_NE(longest, nullptr);
    EXPECT_EQ(longest->toolTip(), QString(80, u'L') + " Studio Monitors");
}

// A name longer than the menu's room is a marquee: still at its start at rest, sliding while
// its entry is the chosen one, chosen by the arrow keys; Return adds it and Escape closes.
TEST_F(ConsoleWorld, ALongNameInTheAddMenuSlidesWhileChosen) {
    const QString longName = QString(30, u'W') + " Studio Monitors by the window";
    addOutput("long", longName.toStdString());
    makeRows({"speakers"});
    Console console(*model, renaming);
    qputenv("ONDREL_ANIMATIONS", "on");
    FrameClock::shared().setManual(true, 1000);
    struct Restore {
        ~Restore() {
            FrameClock::shared().setManual(false);
            qputenv("ONDREL_ANIMATIONS", "off");
        }
    } restore;
    auto* menu = console.makeAddMenu(nullptr);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QMenu> open(menu);
    AddMenuEntry* entry = nullptr;
    for (QAction* action : menu->actions())
        if (auto* found = dynamic_cast<AddMenuEntry*>(action)) entry = found;
    ASSERT_NE(entry, nullptr) << entries(*menu).join(", ").toStdString();
    EXPECT_TRUE(entry->text().startsWith(longName)) << "named whole, never cut";
    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    MarqueeText* name = entry->marquee();
    ASSERT_GT(name->overflow(), 1) << "wider than its room";
    auto picture = [&] { return name->grab().toImage(); };
    const QImage atRest = picture();
    FrameClock::shared().advance(1.0);
    EXPECT_EQ(name->offset(), 0) << "not chosen: it stays at its start";

    // Down to the long entry (the first is USB DAC).
    for (int i = 0; i < 2 && menu->activeAction() != entry; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction(), entry);
    FrameClock::shared().advance(Marquee::firstDelay + 1.0);
    EXPECT_NEAR(name->offset(), Marquee::speed * 1.0, 2) << "sliding toward its end";
    EXPECT_NE(picture(), atRest) << "the sampled frame shows the name moved";
    // Up again: the name eases back to its start.
    QTest::keyClick(menu, Qt::Key_Up);
    EXPECT_NE(menu->activeAction(), entry);
    FrameClock::shared().advance(0.3);
    EXPECT_EQ(name->offset(), 0);

    // Return on the chosen long entry adds that output.
    QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction(), entry);
    QTest::keyClick(menu, Qt::Key_Return);
    settle();
    ASSERT_EQ(model->rows().size(), 2u);
    EXPECT_EQ(model->rowName(1), longName.toStdString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.isNull() || !open->isVisible(); }, 2000));

    // Escape closes a menu without choosing.
    auto* again = console.makeAddMenu(nullptr);
    std::unique_ptr<QMenu> owned(again);
    again->popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
    QTest::keyClick(again, Qt::Key_Down);
    QTest::keyClick(again, Qt::Key_Escape);
    EXPECT_FALSE(again->isVisible());
    settle();
    EXPECT_EQ(model->rows().size(), 2u);

    // The pointer chooses a long entry as it chooses any: over it the name slides, a click adds.
    addOutput("long2", "Second " + longName.toStdString());
    settle();
    auto* third = console.makeAddMenu(nullptr);
    std::unique_ptr<QMenu> ownedThird(third);
    third->popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(third));
    AddMenuEntry* second = nullptr;
    for (QAction* action : third->actions())
        if (auto* found = dynamic_cast<AddMenuEntry*>(action)) second = found;
    ASSERT_NE(second, nullptr);
    const QPoint over = third->actionGeometry(second).center();
    QTest::mouseMove(third, over);
    ASSERT_EQ(third->activeAction(), second);
    FrameClock::shared().advance(Marquee::firstDelay + 0.5);
    EXPECT_GT(second->marquee()->offset(), 10);
    third->grab().save(
        QStringLiteral(ONDREL_BINARY_DIR "/screenshots/main_window/add_menu_long_name.png"));
    QTest::mouseClick(third, Qt::LeftButton, {}, over);
    settle();
    ASSERT_EQ(model->rows().size(), 3u);
    EXPECT_EQ(model->rowName(2), "Second " + longName.toStdString());
}

TEST_F(ConsoleWorld, EightRowsLeaveOnlyTheInvite) {
    std::vector<std::string> uids;
    for (int i = 0; i < AppModel::maxRegularRows; ++i) {
        uids.push_back("out" + std::to_string(i));
        addOutput(uids.back(), "Output " + std::to_string(i));
    }
    makeRows(uids);
    ASSERT_EQ(model->regularRowCount(), AppModel::maxRegularRows);
    Console console(*model, renaming);
    EXPECT_FALSE(console.addSlot()->isVisibleTo(&console));
    console.setInvite([] {});
    std::unique_ptr<QMenu> menu(console.makeAddMenu(nullptr));
    EXPECT_EQ(entries(*menu), QStringList{"Invite guests…"});
}

TEST_F(ConsoleWorld, WindowLaysOutConsoleAboveTheWell) {
    makeRows();
    startSending();
    MainWindow window(*model, Theme{});
    window.resize(MainWindow::defaultSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Console& console = *window.console();
    ASSERT_EQ(console.strips().size(), 2u);
    const QImage image = window.grab().toImage();
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/main_window");
    QDir().mkpath(folder);
    image.save(folder + "/main_window_sending.png");

    const QRect consoleRect(console.mapTo(&window, QPoint(0, 0)), console.size());
    EXPECT_GE(consoleRect.top(), MainWindow::headerHeight);
    EXPECT_LE(consoleRect.bottom(), window.well()->geometry().top());
    EXPECT_GE(window.well()->height(), MainWindow::minimumWellHeight);
    // Master, then the strips side by side, then the add slot, left to right.
    OutputStrip* first = console.strips()[0];
    OutputStrip* second = console.strips()[1];
    const QPoint firstAt = first->mapTo(&window, QPoint(0, 0));
    const QPoint secondAt = second->mapTo(&window, QPoint(0, 0));
    EXPECT_LT(console.master()->mapTo(&window, QPoint(0, 0)).x(), firstAt.x());
    EXPECT_EQ(secondAt.x() - firstAt.x(), Console::stripWidth);
    EXPECT_GT(console.addSlot()->mapTo(&window, QPoint(0, 0)).x(), secondAt.x());
    // The strip is inside the card: its chip sits on the card's dark surface, lit in the hue.
    QAbstractButton* chip = first->chip();
    const QPoint probe = chip->mapTo(&window, chip->rect().center()) + QPoint(12, 0);
    const QColor fill = image.pixelColor(probe);
    EXPECT_LT(fill.lightness(), 90) << describe(fill);
    EXPECT_TRUE(consoleRect.contains(probe));

    // At the least size the well keeps its room.
    window.resize(MainWindow::minimumSize);
    QCoreApplication::processEvents();
    EXPECT_GE(window.well()->height(), MainWindow::minimumWellHeight);
    window.grab().save(folder + "/main_window_least.png");
}

// While sending, the rows change several times a second in figures the window does not show
// (an output's drift, how late the engine runs it): the strips, the master, the spread and the
// notice paint nothing for them, and a change they show is still painted.
TEST_F(ConsoleWorld, ARowChangeTheWindowDoesNotShowPaintsNothing) {
    makeRows();
    startSending();
    model->toggleVisualiser();  // the well's own frames are not what is counted here
    model->setRestoredOutput(RestoredOutput{"Speakers", false});
    FrameClock::shared().setManual(true, 1000);
    MainWindow window(*model, Theme{});
    window.resize(MainWindow::defaultSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.notices()->isVisible());
    struct Paints : QObject {
        QStringList painted;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                painted << QString::fromLatin1(typeid(*watched).name());
            return false;
        }
    } paints;
    settle();
    QCoreApplication::processEvents();
    qApp->installEventFilter(&paints);
    struct Change {
        const char* name;
        std::function<void(RowState&)> edit;
    };
    const Change unseen[] = {
        {"drift", [](RowState& r) { r.ppm += 3; }},
        {"lateness", [](RowState& r) { r.engineLateMs += 2; }},
        {"both outputs' drift again", [](RowState& r) { r.ppm -= 5; }},
    };
    for (const Change& change : unseen) {
        SCOPED_TRACE(change.name);
        for (int slot : {0, 1}) edit(slot, change.edit);
        settle();
        QCoreApplication::processEvents();
        EXPECT_TRUE(paints.painted.isEmpty()) << paints.painted.join(' ').toStdString();
        paints.painted.clear();
    }
    model->setVolume(1, 0.4);
    settle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(paints.painted.isEmpty()) << "a volume change is painted";
    qApp->removeEventFilter(&paints);
    FrameClock::shared().setManual(false);
}

// The window's own backdrop repainted in parts (behind the meters, several times a second)
// looks as the whole does there and is drawn on this thread: under a clip of several
// rectangles Qt's raster engine hands a tall fill to its thread pool and waits for it.
TEST_F(ConsoleWorld, TheBackdropRepaintedInPartsLooksTheSameAndLeavesThePoolAsleep) {
    makeRows();
    MainWindow window(*model, Theme{});
    window.resize(MainWindow::defaultSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage whole = window.grab().toImage();
    const QRect well = window.well()->geometry();
    // An edge of the window and a column through the well's rounded corner.
    const QRect edge(0, 0, 6, window.height()), corner(well.left() + 14, 0, 8, well.bottom());
    const auto before = testkit::poolThreadSwitches();
    for (int i = 0; i < 20; ++i) window.repaint(QRegion(edge) + corner);
    EXPECT_EQ(testkit::poolThreadsWokenSince(before), std::vector<std::string>{});
    for (const QRect& part : {edge, corner})
        EXPECT_EQ(window.grab(part).toImage(), whole.copy(part));
}

// The well is painted in bands; between its corners a band is filled as a rectangle. Its sides
// and corners look as the rounded shape drawn whole over the window's colour, as the
// visualiser's frames repaint them.
TEST_F(ConsoleWorld, TheWellPaintedInBandsLooksAsTheRoundedShapeDrawnWhole) {
    makeRows();
    const Theme theme{Palette::bone()};  // light: the well's corners stand out
    MainWindow window(*model, theme);
    window.resize(MainWindow::defaultSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.startPrompt()->hide();  // the well's own paint alone
    const QRect box(window.well()->mapTo(&window, QPoint()), window.well()->size());
    const QRectF well = QRectF(box).adjusted(12, 0, -12, 0);
    QImage expected(window.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(theme.palette.shell.color());
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Desk::theme().palette.shell.color());
        p.drawRoundedRect(well, 18, 18);
    }
    // Columns across each side, the whole height of the well, repainted as one frame does.
    const QRect left(box.left() + 6, box.top(), 40, box.height());
    const QRect right(box.right() - 45, box.top(), 40, box.height());
    for (const QRect& part : {left, right}) {
        // Something else was shown there first: a pixel the repaint leaves out keeps it.
        QWidget cover(&window);
        cover.setAutoFillBackground(true);
        cover.setPalette(QPalette(Qt::red, Qt::red));
        cover.setGeometry(part);
        cover.show();
        window.repaint(part);
        cover.hide();
        window.repaint(part);
        // What the window shows: a grab of the widget would paint it all again.
        const QImage shown = window.screen()
                                 ->grabWindow(window.winId())
                                 .toImage()
                                 .convertToFormat(expected.format());
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_EQ(shown.copy(part), expected.copy(part));
    }
}

// While sending, the well shows the chosen visualiser with one layer per playing output; the
// start prompt comes back when sending stops.
TEST_F(ConsoleWorld, WellShowsTheChosenVisualiserWhileSending) {
    makeRows();
    MainWindow window(*model, Theme{});
    window.resize(MainWindow::defaultSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    VisualiserWell* well = window.visualiser();
    ASSERT_NE(well, nullptr);
    EXPECT_FALSE(well->isVisible());
    EXPECT_TRUE(window.startPrompt()->isVisible());

    startSending();
    EXPECT_TRUE(well->isVisible());
    EXPECT_FALSE(window.startPrompt()->isVisible());
    EXPECT_EQ(well->current(), static_cast<VisualiserView*>(well->stack()));
    EXPECT_EQ(well->stack()->layers().size(), 2u);
    const QRect wellRect(well->mapTo(&window, QPoint(0, 0)), well->size());
    EXPECT_TRUE(window.well()->geometry().contains(wellRect.center()));

    model->setVisualiserStyle(VisualiserStyle::spectrum);
    EXPECT_EQ(well->current(), static_cast<VisualiserView*>(well->canvas()));
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/main_window");
    QDir().mkpath(folder);
    window.grab().save(folder + "/main_window_spectrum.png");
    model->toggleVisualiser();  // "Visualiser: None"
    EXPECT_FALSE(well->isVisible());
    model->toggleVisualiser();
    EXPECT_TRUE(well->isVisible());

    model->startStop();
    settle();
    EXPECT_FALSE(model->isRunning());
    EXPECT_FALSE(well->isVisible());
    EXPECT_TRUE(window.startPrompt()->isVisible());
}

}  // namespace
}  // namespace ondrel::testkit
