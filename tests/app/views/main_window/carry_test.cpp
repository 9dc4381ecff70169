// Carrying strips in the main window over a real model: a press lifts its strip only past
// 6 px, a strip carried over another takes its place, one let go over the well is removed and
// the footer offers the undo (Undo, Ctrl+Z) until its 6 s run out; the held band; the
// suggestions of nearby outputs.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "../kit/kit_shots.h"
#include "../rows/strip_world.h"
#include "app/views/kit/desk_fader.h"
#include "app/views/kit/desk_knob.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/main_window/console.h"
#include "app/views/main_window/held_band.h"
#include "app/views/main_window/main_window.h"
#include "app/views/main_window/notice_stack.h"
#include "app/views/main_window/undo_toast.h"
#include "app/views/rows/output_strip.h"
#include "app/views/rows/strip_parts.h"
#include "app/views/rows/suggestion_strip.h"

namespace ondrel::testkit {
namespace {

class CarryWorld : public StripWorld {
  protected:
    void open() {
        model->setMainTab(MixerTab::outputs);
        window = std::make_unique<MainWindow>(*model, Theme{});
        window->resize(MainWindow::defaultSize);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
    }
    OutputStrip* strip(int i) { return window->console()->strips().at(size_t(i)); }
    std::vector<std::string> names() {
        std::vector<std::string> list;
        for (const ShownRow& row : model->displayRows()) list.push_back(model->rowName(row.slot));
        return list;
    }
    // Presses on `from`, moves to each point (in `from`'s coordinates) and lets go at the last.
    void drag(QWidget* from, QPoint press, const std::vector<QPoint>& path) {
        QTest::mousePress(from, Qt::LeftButton, {}, press);
        for (const QPoint& at : path) QTest::mouseMove(from, at);
        QTest::mouseRelease(from, Qt::LeftButton, {}, path.empty() ? press : path.back());
    }
    QPoint inWidget(QWidget* widget, QWidget* target) {
        return widget->mapFrom(window.get(), target->mapTo(window.get(), target->rect().center()));
    }
    // Lets every pending layout run (one layout's change asks for the next).
    void settleLayout() {
        for (int round = 0; round < 5; ++round) QApplication::processEvents();
    }
    void save(const QString& name) {
        const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/main_window");
        QDir().mkpath(folder);
        window->grab().save(folder + "/" + name + ".png");
    }
    std::unique_ptr<MainWindow> window;
};

TEST_F(CarryWorld, LiftsOnlyPastSixPixelsAndNeverClicksTheChip) {
    makeRows();
    open();
    struct Case {
        const char* name;
        int distance;
        bool carries;
    };
    for (const Case& c : {Case{"5 px is a click", 5, false}, Case{"7 px is a carry", 7, true}}) {
        SCOPED_TRACE(c.name);
        QAbstractButton* chip = strip(0)->chip();
        const bool mutedBefore = model->rows()[0].muted;
        const QPoint at = chip->rect().center();
        QTest::mousePress(chip, Qt::LeftButton, {}, at);
        QTest::mouseMove(chip, at + QPoint(c.distance, 0));
        EXPECT_EQ(window->console()->carried() != nullptr, c.carries);
        QTest::mouseRelease(chip, Qt::LeftButton, {}, at + QPoint(c.distance, 0));
        EXPECT_EQ(model->rows()[0].muted != mutedBefore, !c.carries) << "the chip clicks";
        EXPECT_EQ(window->console()->carried(), nullptr);
    }
}

TEST_F(CarryWorld, CarriedStripTakesTheOthersPlace) {
    addOutput("dock", "Dock");
    makeRows({"speakers", "usb", "dock"});
    open();
    ASSERT_EQ(names(), (std::vector<std::string>{"Speakers", "USB DAC", "Dock"}));
    OutputStrip* carried = strip(0);
    QWidget* handle = carried->handle();
    const QPoint press = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, press);
    QTest::mouseMove(handle, press + QPoint(8, 0));
    QTest::mouseMove(handle, inWidget(handle, strip(2)));
    save("carry_over_third");
    EXPECT_EQ(names(), (std::vector<std::string>{"USB DAC", "Dock", "Speakers"}));
    EXPECT_EQ(strip(2), carried) << "the carried strip stays the same widget";
    QTest::mouseRelease(handle, Qt::LeftButton, {}, inWidget(handle, strip(2)));
    EXPECT_EQ(window->console()->carried(), nullptr);
    EXPECT_EQ(model->rows().size(), 3u);
    // The order is kept.
    EXPECT_EQ(model->rows()[0].order, 2);
}

TEST_F(CarryWorld, DropOnTheWellRemovesWithUndo) {
    makeRows();
    open();
    QWidget* handle = strip(1)->handle();
    const QPoint press = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, press);
    QTest::mouseMove(handle, press + QPoint(0, 10));
    QTest::mouseMove(handle, inWidget(handle, window->well()));
    save("carry_over_well");
    QTest::mouseRelease(handle, Qt::LeftButton, {}, inWidget(handle, window->well()));
    ASSERT_EQ(names(), std::vector<std::string>{"Speakers"});
    UndoToast* toast = window->undoToast();
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->label()->text(), QString::fromUtf8("\u2068USB DAC\u2069 removed ·"));
    EXPECT_TRUE(toast->counting());
    save("undo_toast");

    // Ctrl+Z brings it back.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(names(), (std::vector<std::string>{"Speakers", "USB DAC"}));
    EXPECT_FALSE(toast->isVisible());
    EXPECT_FALSE(model->lastRemoved());

    // Removed again; once the time runs out the undo is gone.
    model->removeOutput(1);
    EXPECT_TRUE(toast->isVisible());
    toast->lapse();
    EXPECT_FALSE(model->lastRemoved());
    EXPECT_FALSE(toast->isVisible());
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(names(), std::vector<std::string>{"Speakers"});

    // The Undo button does what Ctrl+Z does.
    model->addOutput(std::string("usb"));
    model->removeOutput(1);
    QTest::mouseClick(toast->undoButton(), Qt::LeftButton);
    EXPECT_EQ(names(), (std::vector<std::string>{"Speakers", "USB DAC"}));
}

TEST_F(CarryWorld, HeldBandReconnectsOrStepsAside) {
    OutputSettings cast;
    cast.castID = "tv";
    cast.castName = "Lounge TV";
    storeRows({local("speakers"), cast});
    makeModel();
    settle();
    open();
    EXPECT_FALSE(window->heldBand()->isVisible());
    startSending();
    model->updateRow(1, [](RowState& r) { r.heldAfterRestart = true; });
    ASSERT_TRUE(window->heldBand()->isVisible());
    EXPECT_EQ(window->heldBand()->line()->text(),
              QString::fromUtf8("Not reconnected after the restart: \u2068Lounge TV\u2069."));
    save("held_band");
    QTest::mouseClick(window->heldBand()->notNow(), Qt::LeftButton);
    EXPECT_TRUE(model->heldBandDismissed());
    EXPECT_FALSE(window->heldBand()->isVisible());
    model->setHeldBandDismissed(false);
    ASSERT_TRUE(window->heldBand()->isVisible());
    QTest::mouseClick(window->heldBand()->reconnect(), Qt::LeftButton);
    EXPECT_FALSE(model->rows()[1].heldAfterRestart);
    EXPECT_FALSE(window->heldBand()->isVisible());
}

// At the least size, with a notice and the held band both shown, every part keeps its size: the
// console's card stands whole between the band and the well with each strip's fader and volume
// readout inside it, and the window grew rather than cut anything, no taller than a small
// screen: the notice and the band scroll above the card in what is left to them.
TEST_F(CarryWorld, AtTheLeastSizeANoticeAndTheHeldBandCutNothing) {
    OutputSettings cast;
    cast.castID = "tv";
    cast.castName = "Lounge TV";
    storeRows({local("speakers"), cast});
    makeModel();
    settle();
    open();
    startSending();
    model->updateRow(1, [](RowState& r) { r.heldAfterRestart = true; });
    model->setRestoredOutput(RestoredOutput{"Speakers", true});
    window->resize(MainWindow::minimumSize);
    settleLayout();
    ASSERT_TRUE(window->notices()->isVisible());
    ASSERT_TRUE(window->heldBand()->isVisible());
    save("least_with_notice_and_held_band");
    const QImage shot = window->grab().toImage();

    auto at = [&](QWidget* part) {
        return QRect(part->mapTo(window.get(), QPoint()), part->size());
    };
    Console* console = window->console();
    const QRect notices = at(window->notices()), band = at(window->heldBand());
    const QRect card = at(console).adjusted(20, 20, -20, -34);  // the surface, without its shadow
    const QRect well = at(window->well());
    const QRect bands = at(window->bands());
    EXPECT_EQ(window->width(), MainWindow::minimumSize.width());
    EXPECT_LE(window->height(), MainWindow::smallScreen.height());
    EXPECT_EQ(notices.top(), bands.top());
    EXPECT_LT(notices.bottom(), band.top());
    EXPECT_LT(bands.bottom(), card.top());
    EXPECT_LT(at(console).bottom(), well.top());
    EXPECT_GE(console->cardHeight(), Console::leastCard);
    EXPECT_GE(console->cardHeight(), console->strips()[0]->column()->minimumSizeHint().height())
        << "every part of a strip has its room";
    EXPECT_EQ(card.height(), console->cardHeight());
    EXPECT_GE(well.height(), MainWindow::minimumWellHeight);
    EXPECT_LE(well.bottom(), window->height() - MainWindow::footerHeight);
    for (OutputStrip* strip : console->strips()) {
        SCOPED_TRACE(strip->slot());
        EXPECT_TRUE(card.contains(at(strip->fader()))) << "the fader is whole";
        EXPECT_GE(strip->fader()->height(), strip->fader()->minimumHeight());
        const QRect readout = at(strip->volumeReadout());
        EXPECT_TRUE(card.contains(readout)) << "the dB readout is on the card";
        EXPECT_LE(at(strip->knob()).bottom(), at(strip->delayReadout()).top())
            << "the delay readout stands under the knob";
        // The readout's digits are drawn: ink on the dark card (faint on the held strip).
        int lit = 0;
        for (int x = readout.left(); x <= readout.right(); ++x)
            for (int y = readout.top(); y <= readout.bottom(); ++y)
                lit += shot.pixelColor(x, y).lightness() > 60;
        EXPECT_GT(lit, 6);
    }
    // The held strip's status word fits its 88 px whole, a little smaller, never cut.
    StripStatusLine* status = static_cast<StripStatusLine*>(console->strips()[1]->statusLine());
    EXPECT_EQ(status->text(), "NOT CONNECTED");
    EXPECT_EQ(status->fitted().text, "NOT CONNECTED");
    EXPECT_LT(status->fitted().scale, 1.0);
    EXPECT_LE(QFontMetricsF(status->fitted().font).horizontalAdvance(status->fitted().text),
              status->width());
    // The card's bottom edge is drawn: its rim is lighter than the shadow under it.
    const QPoint rim(card.center().x(), card.bottom());
    EXPECT_GT(shot.pixelColor(rim).lightness(), shot.pixelColor(rim + QPoint(0, 6)).lightness())
        << describe(shot.pixelColor(rim)) << " over "
        << describe(shot.pixelColor(rim + QPoint(0, 6)));

    // With the notice and the band gone the window may be as short as its parts allow again.
    model->setRestoredOutput(std::nullopt);
    model->updateRow(1, [](RowState& r) { r.heldAfterRestart = false; });
    QApplication::processEvents();
    EXPECT_LT(window->minimumHeight(), notices.height() + band.height() + window->height());
    window->resize(MainWindow::minimumSize);
    QApplication::processEvents();
    EXPECT_LT(window->height(), well.bottom() + MainWindow::footerHeight);
}

// Every state of the window fits a small laptop's screen: with two notices, the first's reason
// open, and the held band shown, at the least width (where the words wrap most) and at the
// laptop's, the window is no taller than 700 px, the footer and the card stand whole, and the
// notices scroll to show the band's buttons.
TEST_F(CarryWorld, EveryStateFitsASmallScreen) {
    OutputSettings cast;
    cast.castID = "tv";
    cast.castName = "Lounge TV";
    storeRows({local("speakers"), cast, local("usb")});
    makeModel();
    settle();
    open();
    startSending();
    model->updateRow(1, [](RowState& r) { r.heldAfterRestart = true; });
    model->setRestoredOutput(RestoredOutput{"Speakers", true});
    // The discovery service stops too: a second notice, counted as "+1 more".
    bonjour.setRunning(false);
    loop.advance(AppModel::discoveryCheckSec + 0.1);
    settle();
    settleLayout();
    ASSERT_TRUE(window->notices()->more()->isVisible());
    QTest::mouseClick(window->notices()->whyToggle(), Qt::LeftButton);
    ASSERT_TRUE(window->notices()->why()->isVisible());
    ASSERT_TRUE(window->heldBand()->isVisible());

    auto at = [&](QWidget* part) {
        return QRect(part->mapTo(window.get(), QPoint()), part->size());
    };
    const QSize small = MainWindow::smallScreen;
    for (int width : {MainWindow::minimumSize.width(), small.width()}) {
        SCOPED_TRACE(width);
        window->resize(width, small.height());
        settleLayout();
        EXPECT_LE(window->minimumHeight(), small.height());
        EXPECT_EQ(window->height(), small.height());
        EXPECT_TRUE(window->rect().contains(at(window->runToggle()))) << "the footer is on screen";
        const QRect bands = at(window->bands());
        const QRect card = at(window->console()).adjusted(20, 20, -20, -34);
        EXPECT_GE(bands.height(), MainWindow::leastBandsHeight);
        EXPECT_LT(bands.bottom(), card.top());
        EXPECT_GE(window->console()->cardHeight(), window->console()->leastCardHeight());
        EXPECT_LE(at(window->well()).bottom(), window->height() - MainWindow::footerHeight);
        if (width == small.width()) save("small_screen_every_notice");
        // Scrolled to its end, the band's buttons stand whole in view.
        window->bands()->ensureWidgetVisible(window->heldBand()->reconnect(), 0, 0);
        settleLayout();
        EXPECT_TRUE(bands.contains(at(window->heldBand()->reconnect())));
        EXPECT_TRUE(bands.contains(at(window->heldBand()->notNow())));
        if (width == small.width()) save("small_screen_every_notice_scrolled");
        window->bands()->ensureWidgetVisible(window->notices()->title(), 0, 0);
    }

    // A tall window gives the notices and the band their whole height: nothing scrolls.
    window->resize(small.width(), 900);
    settleLayout();
    EXPECT_FALSE(window->bands()->verticalScrollBar()->isVisible());
    EXPECT_EQ(at(window->heldBand()).bottom(), at(window->bands()).bottom());
}

TEST_F(CarryWorld, SuggestionsOfferUpToThreeNearbyOutputs) {
    for (const char* uid : {"a", "b", "c", "d"}) addOutput(uid, std::string("Nearby ") + uid);
    makeRows({"speakers"});
    open();
    const auto& suggestions = window->console()->suggestions();
    ASSERT_EQ(suggestions.size(), size_t(Console::maxSuggestions));
    SuggestionStrip* first = suggestions[0];
    EXPECT_EQ(first->width(), Console::stripWidth);
    EXPECT_EQ(first->accessibleName(), "Nearby: USB DAC, USB, not in the mix");
    EXPECT_EQ(first->suggestion().kind, "USB");
    // They stand after the strips and before the add slot.
    const int stripX = strip(0)->mapTo(window.get(), QPoint(0, 0)).x();
    const int firstX = first->mapTo(window.get(), QPoint(0, 0)).x();
    EXPECT_EQ(firstX - stripX, Console::stripWidth);
    EXPECT_GT(window->console()->addSlot()->mapTo(window.get(), QPoint(0, 0)).x(),
              suggestions[2]->mapTo(window.get(), QPoint(0, 0)).x());
    save("suggestions");

    QTest::mouseClick(first->addKey(), Qt::LeftButton);
    EXPECT_EQ(names(), (std::vector<std::string>{"Speakers", "USB DAC"}));
    // The next nearby output moves up.
    ASSERT_EQ(window->console()->suggestions().size(), 3u);
    EXPECT_EQ(window->console()->suggestions()[0]->suggestion().name, "Nearby a");
}

}  // namespace
}  // namespace ondrel::testkit
