// The settings card offscreen over a real model: each tab's controls write the model and the
// stored keys and follow changes made elsewhere; the login item that is refused springs back
// with its error; the language row and its Restart; the phones list over a real remote host
// whose Remove cuts a paired phone off; the dates; the card's width; screenshots under
// <build>/screenshots/settings/.

#include "app/views/settings/settings_sheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <set>

#include "../../model/model_fixture.h"
#include "../../remote/remote_phones.h"
#include "app/remote/remote_service.h"
#include "app/views/kit/buttons.h"
#include "app/views/kit/card_shadow.h"
#include "app/views/settings/phone_dates.h"
#include "app/views/settings/settings_controls.h"
#include "platform/host/host.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

QImage shoot(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage();
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/settings");
    QDir().mkpath(folder);
    image.save(folder + "/" + name + ".png");
    return image;
}

void clickSegment(SegmentSwitch* control, int index) {
    QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(index).center().toPoint());
}

class NoPanel final : public PairingCodeShowing {
  public:
    void show(const std::string& shownCode, const std::string&, std::function<void()>) override {
        code = shownCode;
    }
    void hide() override { code.clear(); }
    std::string code;
};

class Card : public ModelWorld {
  protected:
    Card() { makeModel(); }
    std::unique_ptr<SettingsSheet> open(SettingsTab tab, const Theme& theme = Theme{}) {
        SettingsSheet::Environment env;
        env.defaults = &defaults;
        env.remote = remote.get();
        env.relaunch = [this] { ++relaunches; };
        env.languageAtLaunch = [this] { return atLaunch; };
        env.wallNow = [] { return 1'750'000'000.0; };
        env.version = "2.4.1";
        env.locale = "en_US";
        env.trayAvailable = [this] { return trayHost; };
        auto card = std::make_unique<SettingsSheet>(
            *model, theme, [this] { ++closes; }, tab, env);
        card->show();
        return card;
    }
    QString detail(SettingsSheet& card, const char* title) {
        SettingRow* row = card.row(title);
        return row ? row->detailLabel()->text() : QStringLiteral("<no row>");
    }

    std::shared_ptr<RemoteService> remote;
    AppLanguage atLaunch = AppLanguage::automatic;
    bool trayHost = true;
    int relaunches = 0;
    int closes = 0;
};

TEST(SettingsTabs, RawValuesAndTitles) {
    EXPECT_EQ(settingsTabFromRawValue("iPhone"), SettingsTab::iphone);
    EXPECT_EQ(settingsTabFromRawValue("About"), SettingsTab::about);
    EXPECT_FALSE(settingsTabFromRawValue("iphone"));
    EXPECT_FALSE(settingsTabFromRawValue("general"));
    EXPECT_EQ(title(SettingsTab::iphone), "iPhone");
    EXPECT_EQ(title(SettingsTab::general), "General");
}

TEST_F(Card, OpensOnItsTabAndKeepsItsWidth) {
    auto card = open(SettingsTab::about);
    EXPECT_EQ(card->tabSwitch()->selected(), int(SettingsTab::about));
    std::map<SettingsTab, int> heights;
    for (SettingsTab tab : allSettingsTabs) {
        clickSegment(card->tabSwitch(), int(tab));
        EXPECT_EQ(card->tab(), tab);
        EXPECT_EQ(card->card().width(), 496);
        heights[tab] = card->height();
    }
    EXPECT_NE(heights[SettingsTab::general], heights[SettingsTab::about]);
    card->doneButton()->click();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(card->tab(), SettingsTab::about);
    EXPECT_TRUE(card->isVisible()) << "the card never hides itself";
}

TEST_F(Card, GeneralControlsWriteTheModelAndTheStore) {
    auto card = open(SettingsTab::general);
    ASSERT_TRUE(card->row("Show in menu bar"));
    card->menuBarToggle()->click();
    EXPECT_EQ(model->showInMenuBar(), card->menuBarToggle()->isChecked());
    EXPECT_EQ(store().showInMenuBar(), model->showInMenuBar());

    EXPECT_FALSE(card->row("Keep slower speakers in sync")) << "together: five rows";
    EXPECT_EQ(detail(*card, "Speakers"), "Every speaker waits for the slowest");
    clickSegment(card->modeSwitch(), 1);
    EXPECT_EQ(model->playbackMode(), PlaybackMode::instant);
    EXPECT_EQ(store().playbackMode(), PlaybackMode::instant);
    EXPECT_EQ(detail(*card, "Speakers"), "The fastest speakers play at once");
    ASSERT_TRUE(card->row("Keep slower speakers in sync"));
    const bool sync = model->syncSlowSpeakers();
    EXPECT_EQ(
        detail(*card, "Keep slower speakers in sync"),
        sync ? "They play together, as late as the slowest" : "Each plays as early as it can");
    card->syncToggle()->click();
    EXPECT_EQ(model->syncSlowSpeakers(), !sync);
    EXPECT_EQ(store().syncSlowSpeakers(), !sync);
    model->setPlaybackMode(PlaybackMode::together);  // from elsewhere
    EXPECT_FALSE(card->row("Keep slower speakers in sync"));
    EXPECT_EQ(model->syncSlowSpeakers(), !sync) << "hiding the row changes nothing";

    EXPECT_EQ(detail(*card, "Driver name"), "What Ondrel calls its capture device");
    card->driverField()->setFocus();
    card->driverField()->selectAll();
    QTest::keyClicks(card->driverField(), "Desk Loop");
    EXPECT_EQ(model->driverName(), "Desk Loop") << "every keystroke is written";
    // This run keeps capturing from the device it started with, and says so.
    EXPECT_EQ(detail(*card, "Driver name"), "Ondrel uses the new name from its next start");
    card->driverField()->selectAll();
    QTest::keyClicks(card->driverField(), "Ondrel");
    EXPECT_EQ(detail(*card, "Driver name"), "What Ondrel calls its capture device");
}

// Without a pointer: every switch has a name to be read out, Tab reaches the tabs and the
// playback modes, the arrow keys choose, and Escape closes the card as Done does.
// A desktop without a tray host shows no status icon however the switch stands: the row says
// so, and what would show it.
TEST_F(Card, TheMenuBarRowSaysWhenTheDesktopShowsNoStatusIcons) {
    for (const bool host : {true, false}) {
        trayHost = host;
        auto card = open(SettingsTab::general);
        EXPECT_EQ(
            detail(*card, "Show in menu bar").startsWith("This desktop shows no status icons"),
            !host);
    }
}

TEST_F(Card, TheKeyboardAndAScreenReaderReachEveryControl) {
    auto card = open(SettingsTab::general);
    for (const auto& [control, name] :
         std::vector<std::pair<QWidget*, QString>>{{card->menuBarToggle(), "Show in menu bar"},
                                                   {card->modeSwitch(), "Speakers"},
                                                   {card->tabSwitch(), "Settings"}}) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->text(QAccessible::Name), name);
    }
    std::set<QWidget*> reached;
    card->tabSwitch()->setFocus();
    for (int i = 0; i < 12 && card->focusWidget(); ++i) {
        reached.insert(card->focusWidget());
        QTest::keyClick(card->focusWidget(), Qt::Key_Tab);
    }
    EXPECT_TRUE(reached.contains(card->tabSwitch()));
    EXPECT_TRUE(reached.contains(card->modeSwitch()));
    EXPECT_TRUE(reached.contains(card->menuBarToggle()));

    const PlaybackMode before = model->playbackMode();
    card->modeSwitch()->setFocus();
    QTest::keyClick(card->modeSwitch(),
                    before == allPlaybackModes().front() ? Qt::Key_Right : Qt::Key_Left);
    EXPECT_NE(model->playbackMode(), before) << "an arrow key chose the next mode";

    QTest::keyClick(card->focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST_F(Card, ARefusedLoginItemSpringsBackWithItsError) {
    auto card = open(SettingsTab::general);
    EXPECT_EQ(detail(*card, "Open at login"), "Start automatically, paused");
    loginItem.refuse = true;
    card->loginToggle()->click();
    EXPECT_FALSE(model->openAtLogin());
    EXPECT_FALSE(card->loginToggle()->isChecked()) << "the switch springs back";
    EXPECT_EQ(detail(*card, "Open at login"), "Not allowed");

    loginItem.refuse = false;
    card->loginToggle()->click();
    EXPECT_TRUE(model->openAtLogin());
    EXPECT_TRUE(store().openAtLogin());
    EXPECT_EQ(loginItem.registrations, 2);
    EXPECT_EQ(detail(*card, "Open at login"), "Start automatically, paused")
        << "a successful change clears the old refusal";
}

TEST_F(Card, LanguageRowAndRestart) {
    auto card = open(SettingsTab::general);
    EXPECT_EQ(detail(*card, "Language"), "Follows your computer");
    EXPECT_FALSE(card->restartButton()->isVisibleTo(card.get()));
    EXPECT_EQ(card->languageButton()->text(), "Automatic");

    auto choose = [&](int index) { card->languageMenu()->actions()[index]->trigger(); };
    choose(1);  // English
    EXPECT_EQ(AppLanguages::chosen(defaults), AppLanguage::english);
    EXPECT_EQ(detail(*card, "Language"), "Ondrel switches when it restarts");
    EXPECT_TRUE(card->restartButton()->isVisibleTo(card.get()));
    EXPECT_EQ(card->languageButton()->text(), "English");
    card->restartButton()->click();
    EXPECT_EQ(relaunches, 1);

    choose(2);
    EXPECT_EQ(card->languageButton()->text(), "עברית");
    choose(0);
    EXPECT_EQ(AppLanguages::chosen(defaults), AppLanguage::automatic);
    EXPECT_FALSE(card->restartButton()->isVisibleTo(card.get()));

    atLaunch = AppLanguage::english;
    AppLanguages::setChosen(defaults, AppLanguage::english);
    auto reopened = open(SettingsTab::general);
    EXPECT_EQ(detail(*reopened, "Language"), "Whatever your computer is set to");
    EXPECT_FALSE(reopened->restartButton()->isVisibleTo(reopened.get()));
}

TEST_F(Card, AppearanceFollowsTheModelBothWays) {
    auto card = open(SettingsTab::appearance);
    EXPECT_EQ(card->appearanceNote()->text(), "Matches your computer. It's dark right now.");
    clickSegment(card->appearanceSwitch(), 1);
    EXPECT_EQ(model->appearance(), Appearance::light);
    EXPECT_EQ(card->appearanceNote()->text(), "Always light, whatever your computer is set to.");
    clickSegment(card->visualiserGrid(), 6);
    EXPECT_EQ(model->visualiserStyle(), VisualiserStyle::dolphins);
    model->setVisualiserStyle(VisualiserStyle::scope);  // from the palette
    EXPECT_EQ(card->visualiserGrid()->selected(), int(VisualiserStyle::scope));

    const QRectF first = card->visualiserGrid()->segmentRect(0);
    const QRectF dolphins = card->visualiserGrid()->segmentRect(6);
    EXPECT_EQ(dolphins.left(), first.left()) << "alone in the third row, first column";
    EXPECT_EQ(dolphins.width(), first.width());
    EXPECT_GT(dolphins.top(), card->visualiserGrid()->segmentRect(3).top());

    Theme paper;
    paper.palette = Palette::bone();
    model->setAppearance(Appearance::autoMode);
    auto light = open(SettingsTab::appearance, paper);
    EXPECT_EQ(light->appearanceNote()->text(), "Matches your computer. It's light right now.");
}

TEST_F(Card, AboutNamesTheVersionAndCannotCheckForUpdates) {
    auto card = open(SettingsTab::about);
    EXPECT_EQ(card->findChild<QLabel*>("version")->text(), "2.4.1");
    EXPECT_FALSE(card->updateButton()->isEnabled());
}

TEST(PhoneDates, InTheInterfaceLanguage) {
    const double now = 1'750'000'000;  // 15 June 2025, 15:06:40 UTC
    struct Case {
        double ago;
        const char* text;
    };
    const Case cases[] = {
        {45, "45 seconds ago"},    {2 * 3600 + 5, "2 hours ago"}, {86400 + 60, "yesterday"},
        {3 * 86400, "3 days ago"}, {15 * 86400, "2 weeks ago"},   {800 * 86400, "2 years ago"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PhoneDates::relative(now - c.ago, now, "en_US"), c.text);
    }
    EXPECT_EQ(PhoneDates::mediumDate(now, "en_US"), "Jun 15, 2025");
    EXPECT_EQ(PhoneDates::detail(now, now, true, now, "en_US"),
              "Connected now, paired Jun 15, 2025");
    EXPECT_EQ(PhoneDates::detail(now - 3 * 86400, now - 86400, false, now, "en_US"),
              "Last connected yesterday, paired Jun 12, 2025");
    const QString hebrew = PhoneDates::relative(now - 3 * 86400, now, "he_IL");
    EXPECT_FALSE(hebrew.isEmpty());
    EXPECT_NE(hebrew, "3 days ago");
    EXPECT_TRUE(PhoneDates::mediumDate(std::nan(""), "en_US").isEmpty());
}

// A real remote host on loopback with the library's phone client.
class PhoneCard : public Card {
  protected:
    PhoneCard() {
        fixComputerName("Studio");
        RemoteService::Options options;
        options.advertise = false;
        options.bindHost = "127.0.0.1";
        options.drawCode = [] { return 4321; };
        remote = RemoteService::make(remoteStore, panel, options);
        RemoteService::Host host;
        host.snapshot = [](const RemoteService::Session&) {
            MacState state;
            state.macName = "Studio";
            state.appVersion = "1.0";
            return std::optional<MacState>(state);
        };
        remote->start(host);
    }
    ~PhoneCard() override {
        phone.reset();
        remote.reset();
        keepPumping(0.05, [this] { loop.runUntilIdle(); });
        unfixComputerName();
    }
    int count(const std::string& kind) {
        int n = 0;
        for (const PhoneEvent& e : phone->events()) n += e.kind == kind;
        return n;
    }
    bool await(const std::function<bool()>& done) { return waitUntil(loop, done); }

    RemoteStore remoteStore{defaults, keychain};
    NoPanel panel;
    std::shared_ptr<Queue> phoneQueue = loop.makeSerialQueue("phones");
    std::unique_ptr<TestPhone> phone;
};

TEST_F(PhoneCard, ListsThePairedPhoneAndRemoveCutsItOff) {
    auto card = open(SettingsTab::iphone);
    EXPECT_TRUE(card->noPhoneText()->isVisibleTo(card.get()));
    EXPECT_TRUE(card->removeButtons().empty());
    shoot(*card, "iphone-empty");

    phone = makeCppPhone({"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "Ana’s phone", std::nullopt},
                         phoneQueue);
    phone->connect(remote->port(), TestPhone::Opening::hello);
    ASSERT_TRUE(await([&] { return count("needsCode") > 0 && !panel.code.empty(); }));
    phone->enterCode(panel.code);
    ASSERT_TRUE(await([&] { return count("paired") > 0; }));
    ASSERT_TRUE(await([&] { return !remote->connectedIDs().empty(); }));

    ASSERT_EQ(card->removeButtons().size(), 1u);
    EXPECT_FALSE(card->noPhoneText()->isVisibleTo(card.get()));
    ASSERT_TRUE(card->row("Ana’s phone"));
    EXPECT_TRUE(detail(*card, "Ana’s phone").startsWith("Connected now, paired "));
    shoot(*card, "iphone-paired");

    card->removeButtons()[0]->click();
    ASSERT_TRUE(await([&] { return count("closed") > 0; })) << "the phone is cut off at once";
    EXPECT_TRUE(remote->pairedPhones().empty());
    EXPECT_TRUE(await([&] { return card->removeButtons().empty(); }));
    EXPECT_TRUE(card->noPhoneText()->isVisibleTo(card.get()));
}

TEST_F(Card, Screenshots) {
    for (const bool paper : {false, true}) {
        Theme theme;
        theme.palette = paper ? Palette::bone() : Palette::onyx();
        const QString suffix = paper ? "-bone" : "-onyx";
        model->setPlaybackMode(PlaybackMode::instant);
        auto card = open(SettingsTab::general, theme);
        for (SettingsTab tab : allSettingsTabs) {
            card->setTab(tab);
            const QImage image = shoot(*card, QString(rawValue(tab)).toLower() + suffix);
            const QRect bounds = card->card();
            const double scale = image.devicePixelRatio();
            auto pixel = [&](double x, double y) {
                return image.pixelColor(int(std::lround(x * scale)), int(std::lround(y * scale)));
            };
            // The card's surface at its middle left edge, inside the rounded corners.
            const QColor surface = pixel(bounds.x() + 3, bounds.center().y());
            EXPECT_EQ(surface.rgb(), theme.palette.menu.color().rgb()) << rawValue(tab);
            // Its shadow, cast 18 down: half strength where the moved edge lies, clear above.
            // Drawn without a window background, so the shadow's own opacity shows.
            QImage alone(card->size() * scale, QImage::Format_ARGB32_Premultiplied);
            alone.setDevicePixelRatio(scale);
            alone.fill(Qt::transparent);
            card->render(&alone, {}, {}, QWidget::DrawChildren);
            auto shade = [&](double x, double y) {
                return alone.pixelColor(int(std::lround(x * scale)), int(std::lround(y * scale)));
            };
            const QColor under = shade(bounds.center().x(), bounds.bottom() + 1 + 18);
            EXPECT_NEAR(under.alphaF(), CardShadow::color(theme).alphaF() / 2, 0.06);
            EXPECT_LT(shade(bounds.center().x(), bounds.y() - 36).alphaF(), 0.05);
        }
    }
}

}  // namespace
}  // namespace ondrel::testkit
