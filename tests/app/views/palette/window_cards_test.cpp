// The palette and the settings card on a real main window over a real model: the search
// request toggles the palette, Ctrl+K closes it, its routes open the card on a tab and start a
// rename, the open palette follows the model, and the header's Settings button opens General.

#include "app/views/palette/window_cards.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTest>

#include "../../model/model_fixture.h"
#include "app/palette/palette_catalog.h"
#include "app/views/main_window/main_window.h"
#include "app/views/main_window/sheet_host.h"
#include "app/views/settings/settings_controls.h"
#include "app/views/settings/settings_sheet.h"

namespace ondrel::testkit {
namespace {

class Cards : public ModelWorld {
  protected:
    Cards() {
        storeRows({local("speakers")});
        makeModel();
        settle();
        window = std::make_unique<MainWindow>(*model, Theme{});
        window->resize(MainWindow::defaultSize);
        WindowCards::Services services;
        services.settings.defaults = &defaults;
        services.openRoom = [this] { ++rooms; };
        cards = new WindowCards(*window, *model, services);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void choose(const QString& id) {
        ASSERT_TRUE(cards->palette());
        for (const PaletteItem& item : cards->palette()->listing().rows)
            if (item.id == id) return cards->palette()->choose(item);
        FAIL() << "not listed: " << id.toStdString();
    }
    // Lets dismissed sheets go.
    void drain() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<MainWindow> window;
    WindowCards* cards = nullptr;
    int rooms = 0;
};

TEST_F(Cards, TheSearchRequestTogglesThePaletteAndCtrlKClosesIt) {
    model->setMainWindowRequest(MainWindowRequest::search);
    ASSERT_TRUE(cards->palette());
    EXPECT_TRUE(window->sheets()->holds(cards->palette()));
    EXPECT_EQ(cards->paletteRoom(), 640 - 56 - 32);
    QTest::keyClick(cards->palette()->field(), Qt::Key_K, Qt::ControlModifier);
    drain();
    EXPECT_FALSE(window->sheets()->isOpen());

    model->setMainWindowRequest(MainWindowRequest::search);
    ASSERT_TRUE(cards->palette());
    model->setMainWindowRequest(MainWindowRequest::search);
    drain();
    EXPECT_FALSE(window->sheets()->isOpen()) << "the second request closes it";

    // A click on the card keeps it; one beside it, on its shadow, is a click on the dimming.
    cards->togglePalette();
    CommandPaletteSheet* palette = cards->palette();
    ASSERT_TRUE(palette);
    EXPECT_EQ(window->sheets()->mapFromGlobal(palette->mapToGlobal(palette->card().topLeft())).y(),
              56)
        << "the card, not its shadow, is placed, 56 below the window's top";
    const QRect card = palette->card();
    QTest::mouseClick(palette, Qt::LeftButton, {},
                      QPoint(card.center().x(), card.bottom() - 10));  // the footer
    drain();
    EXPECT_TRUE(window->sheets()->holds(palette));
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(card.center().x(), card.bottom() + 20));
    drain();
    EXPECT_FALSE(window->sheets()->isOpen());
}

TEST_F(Cards, RoutesOpenTheCardOnItsTabAndRename) {
    cards->togglePalette();
    choose("command:about");
    drain();
    ASSERT_TRUE(cards->settings());
    EXPECT_EQ(cards->settings()->tab(), SettingsTab::about);
    EXPECT_FALSE(cards->palette()) << "closed before the command ran";
    cards->settings()->doneButton()->click();
    drain();
    EXPECT_FALSE(window->sheets()->isOpen());

    window->settingsButton()->click();
    ASSERT_TRUE(cards->settings());
    EXPECT_EQ(cards->settings()->tab(), SettingsTab::general);
    cards->settings()->doneButton()->click();
    drain();

    model->setMainTab(MixerTab::apps);
    drain();
    cards->togglePalette();
    const RowID id = model->rows()[0].id;
    choose("output:" + PaletteCatalog::rowIDText(id));  // the output opens
    choose("rename");
    EXPECT_EQ(model->mainTab(), MixerTab::outputs);
    EXPECT_EQ(window->renaming().id(), id);

    drain();
    cards->togglePalette();
    choose("command:room");
    EXPECT_EQ(rooms, 1);
}

TEST_F(Cards, TheOpenPaletteFollowsTheModel) {
    cards->togglePalette();
    auto ids = [&] {
        QStringList out;
        for (const PaletteItem& item : cards->palette()->listing().rows) out << item.id;
        return out;
    };
    ASSERT_TRUE(ids().contains("device:usb"));
    model->addOutput(std::string("usb"));
    settle();
    drain();
    EXPECT_FALSE(ids().contains("device:usb"));
    EXPECT_TRUE(ids().contains("output:" + PaletteCatalog::rowIDText(model->rows()[1].id)));
}

TEST_F(Cards, TheCardsFollowTheWindowsThemeAndHeight) {
    cards->openSettings(SettingsTab::appearance);
    QPointer<SettingsSheet> before = cards->settings();
    model->setAppearance(Appearance::light);
    window->setTheme(Theme::forAppearance(Appearance::light, true));  // as the shell does
    drain();
    ASSERT_TRUE(cards->settings());
    EXPECT_NE(cards->settings(), before.data()) << "made again in the new theme";
    EXPECT_EQ(cards->settings()->tab(), SettingsTab::appearance);
    cards->settings()->doneButton()->click();
    drain();

    // The palette's room follows the window's height, down to the least the window allows
    // (never shorter than its own parts need).
    cards->togglePalette();
    ASSERT_TRUE(cards->palette());
    window->resize(900, 530);
    QApplication::processEvents();
    EXPECT_LT(window->height(), MainWindow::defaultSize.height() + 1);
    EXPECT_EQ(cards->palette()->list()->height(),
              CommandPaletteSheet::listFrameHeight(
                  CommandPaletteSheet::contentHeight(cards->palette()->listing()),
                  window->height() - 56 - 32));
}

// The settings card's tab bar stays where the pointer left it whichever tab was open before,
// and no tab leaves a blank band between the tab bar and its first row or under its content.
TEST_F(Cards, TheSettingsTabBarStaysPutWhateverTabWasOpen) {
    auto tabBarAt = [&] {
        SettingsSheet* card = cards->settings();
        return window->mapFromGlobal(card->tabSwitch()->mapToGlobal(QPoint(0, 0)));
    };
    auto firstRowGap = [&] {
        SettingsSheet* card = cards->settings();
        const QWidget* tabs = card->tabSwitch();
        const QWidget* header = tabs->parentWidget();
        const int tabsBottom = tabs->mapTo(card, QPoint(0, tabs->height())).y();
        // The highest visible control below the header (a widget with no visible children).
        int top = card->height();
        for (QWidget* w : card->findChildren<QWidget*>()) {
            if (!w->isVisible() || w == header || header->isAncestorOf(w)) continue;
            const auto children = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            if (std::any_of(children.begin(), children.end(),
                            [](const QWidget* c) { return c->isVisible(); }))
                continue;
            top = std::min(top, w->mapTo(card, QPoint(0, 0)).y());
        }
        return top - tabsBottom;
    };
    // Each tab's height when the card opens on it.
    std::map<SettingsTab, int> fresh;
    for (SettingsTab tab : allSettingsTabs) {
        cards->openSettings(tab);
        drain();
        ASSERT_TRUE(cards->settings());
        fresh[tab] = cards->settings()->height();
        cards->settings()->doneButton()->click();
        drain();
    }
    cards->openSettings(SettingsTab::general);
    drain();
    ASSERT_TRUE(cards->settings());
    const QPoint home = tabBarAt();
    const int gap = firstRowGap();
    for (SettingsTab before : allSettingsTabs) {
        for (SettingsTab next : allSettingsTabs) {
            SCOPED_TRACE(std::string(rawValue(before)) + " then " + rawValue(next));
            SettingsSheet* card = cards->settings();
            QTest::mouseClick(card->tabSwitch(), Qt::LeftButton, {},
                              card->tabSwitch()->segmentRect(int(before)).center().toPoint());
            QTest::mouseClick(card->tabSwitch(), Qt::LeftButton, {},
                              card->tabSwitch()->segmentRect(int(next)).center().toPoint());
            drain();
            EXPECT_EQ(card->tab(), next);
            EXPECT_EQ(tabBarAt(), home);
            EXPECT_LE(firstRowGap(), gap + 12) << "a blank band under the tab bar";
            EXPECT_EQ(card->height(), fresh[next]) << "a blank band under the tab";
        }
    }
}

}  // namespace
}  // namespace ondrel::testkit
