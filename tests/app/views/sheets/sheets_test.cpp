// The main window's cards over a real model on virtual time, presented on the window's own
// sheet host: the AirPlay password and pairing prompts against the stand-in tool (the model's
// prompts, the tool's pairing run and the secret store are all real), the invite card with its
// QR code read back by zbarimg, and the equaliser opened from the model's target. Screenshots
// under <build>/screenshots/main/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <fstream>

#include "../kit/kit_shots.h"
#include "../sheets/main_shots.h"
#include "app/model/model_fixture.h"
#include "app/views/equaliser/equaliser_sheet.h"
#include "app/views/kit/buttons.h"
#include "app/views/main_window/main_window.h"
#include "app/views/main_window/notice_stack.h"
#include "app/views/main_window/sheet_host.h"
#include "app/views/main_window/theme_fade.h"
#include "app/views/sheets/invite_sheet.h"
#include "app/views/sheets/pairing_sheet.h"
#include "app/views/sheets/password_sheet.h"
#include "app/views/sheets/sheet_presenter.h"
#include "core/airplay/airplay_password_store.h"
#include "core/airplay/airplay_test_support.h"
#include "platform/keychain/linux/secret_service_keychain.h"
#include "platform/keychain/private_keyring.h"
#include "support/process.h"
#include "support/required_tool.h"

namespace ondrel::testkit {
namespace {

class SheetsWorld : public ModelWorld {
  protected:
    SheetsWorld() { ::setenv("ONDREL_SKERRIN", standinPath().c_str(), 1); }
    ~SheetsWorld() override {
        presenter = nullptr;
        window.reset();
        if (model && model->isRunning()) model->startStop();
        model.reset();
        ::unsetenv("ONDREL_SKERRIN");
    }
    void configure(AppModel::Environment& env) override {
        env.airplay.sender.pumpClock = &wall;
        env.airplay.sender.pipeFolder = standin.pipes();
        env.airplay.sender.localAddress = [](const std::string&) {
            return std::optional<std::string>("127.0.0.1");
        };
        env.airplay.pairing.pipeFolder = standin.pipes();
        if (guestPort) env.guests.port = *guestPort;
    }

    // The model with the speakers and one AirPlay row per name, and the window over it.
    void make(const std::vector<std::string>& receivers = {}, TxtRecord txt = {}) {
        std::vector<OutputSettings> stored = {local("speakers")};
        for (const std::string& name : receivers) {
            OutputSettings s;
            s.airplayID = name;
            s.airplayName = name;
            stored.push_back(s);
            bonjour.publish(
                {{name, "_airplay._tcp", "local."}, txt, "host.local", "127.0.0.1", 7000});
            loop.runUntilIdle();
        }
        storeRows(stored);
        makeModel();
        window = std::make_unique<MainWindow>(*model, theme);
        SheetHost* sheets = window->sheets();
        SheetPresenter::Host host;
        host.present = [sheets](QWidget* sheet, bool dimmingCloses,
                                std::function<void()> dismissed) {
            sheets->present(sheet, dimmingCloses, std::move(dismissed));
        };
        host.dismiss = [sheets](QWidget* sheet) { sheets->dismiss(sheet); };
        host.theme = [this] { return theme; };
        host.room = [sheets] { return double(sheets->room()); };
        host.replace = [sheets](QWidget* old, QWidget* sheet) { sheets->replace(old, sheet); };
        presenter = new SheetPresenter(*model, std::move(host), window.get());
        window->onThemeChange(presenter, [p = presenter] { p->followTheme(); });
        window->setInvite([p = presenter] { p->showInvite(); });
        window->show();
        QApplication::processEvents();
    }
    void startSending() {
        model->startStop();
        ASSERT_TRUE(model->isRunning()) << model->startError().value_or("");
    }
    bool until(const std::function<bool()>& done, double seconds = 10) {
        return waitUntil(done, seconds, [this] {
            loop.runUntilIdle();
            QApplication::processEvents();
        });
    }
    std::vector<std::string> pinsSent() const {
        std::vector<std::string> pins;
        for (const auto& run : standin.logsOf("pair")) {
            for (const std::string& pin : linesWith(run, "pin ")) pins.push_back(pin);
        }
        return pins;
    }
    // Where the card stands in the window (its frame, without the room for its shadow).
    static QRect card(QWidget* sheet) {
        return sheet->geometry().marginsRemoved(sheet->contentsMargins());
    }

    WallClock wall;
    StandinFolder standin{"normal"};
    std::optional<uint16_t> guestPort;
    Theme theme;
    std::unique_ptr<MainWindow> window;
    SheetPresenter* presenter = nullptr;
};

TEST_F(SheetsWorld, ThePasswordCardSendsWhatWasTypedAndSaysWhenItWasRefused) {
    standin.setScenario("auth_failed");
    make({"Kitchen"});
    startSending();
    ASSERT_TRUE(until([&] { return presenter->password() != nullptr; }));
    auto* card = static_cast<PasswordSheet*>(presenter->password());
    EXPECT_EQ(card->title()->text(), "\u2068Kitchen\u2069 requires a password");
    EXPECT_TRUE(card->explanation()->text().endsWith("It is kept in your keyring."));
    EXPECT_EQ(this->card(card).top(), SheetHost::topInset);
    EXPECT_EQ(this->card(card).width(), int(PasswordSheet::width));
    ASSERT_TRUE(until([&] { return card->field()->hasFocus(); })) << "the caret is in the field";
    EXPECT_FALSE(card->connectButton()->isEnabled());
    QTest::keyClick(card->field(), Qt::Key_Return);
    EXPECT_TRUE(model->passwordReceiverID()) << "Return with nothing typed does nothing";
    shootMain(*window, "password-card");

    // The dimming never closes it.
    mouse(window->sheets(), QEvent::MouseButtonPress, {6, 600});
    mouse(window->sheets(), QEvent::MouseButtonRelease, {6, 600});
    QApplication::processEvents();
    EXPECT_EQ(presenter->password(), card);

    QTest::keyClicks(card->field(), "  ");
    ASSERT_TRUE(card->connectButton()->isEnabled());
    card->connectButton()->click();
    AirPlayPasswordStore passwords(keychain);
    EXPECT_EQ(passwords.password("Kitchen"), "  ") << "sent as typed, spaces and all";
    ASSERT_TRUE(until([&] { return presenter->password() != card; })) << "the prompt closed";

    // The receiver turns it down: the prompt opens again, saying so, with an empty field.
    ASSERT_TRUE(until([&] { return presenter->password() != nullptr; }, 20));
    card = static_cast<PasswordSheet*>(presenter->password());
    EXPECT_TRUE(model->passwordRejected());
    EXPECT_EQ(card->explanation()->text(),
              "It refused the password saved here. Enter the current one.");
    EXPECT_TRUE(card->field()->text().isEmpty());
    const QImage shot = shootMain(*window, "password-card-refused");
    const QRect explanation(card->explanation()->mapTo(window.get(), QPoint(0, 0)),
                            card->explanation()->size());
    bool faultInk = false;
    for (int x = explanation.left(); x < explanation.right() && !faultInk; ++x) {
        for (int y = explanation.top(); y < explanation.bottom() && !faultInk; ++y) {
            faultInk = near(shot.pixelColor(x, y), theme.palette.fault.color(), 40);
        }
    }
    EXPECT_TRUE(faultInk) << "the refusal is drawn in the fault colour";

    card->cancelButton()->click();
    EXPECT_FALSE(model->passwordReceiverID());
    ASSERT_TRUE(until([&] { return presenter->password() == nullptr; }));
    EXPECT_EQ(passwords.password("Kitchen"), "  ") << "Cancel stores nothing";
}

// Without a keyring (a session bus on which no Secret Service answers, as on a desktop that
// runs none) the typed password still connects, the card does not come back asking again, and
// a notice says the password was not kept.
TEST_F(SheetsWorld, APasswordTheKeyringRefusesServesThisConnectionAndIsSaid) {
    if (!std::filesystem::exists("/usr/bin/dbus-daemon")) SKIP_OR_FAIL_WITHOUT("dbus-daemon");
    PrivateKeyring bus;
    struct Stop {
        PrivateKeyring& bus;
        ~Stop() { bus.stop(); }
    } stop{bus};
    ASSERT_TRUE(bus.start(/*withKeyring=*/false));
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    unsetenv("SECRET_BACKEND");
    SecretServiceKeychain secrets;
    EXPECT_THROW(secrets.set("ondrel-test", "probe", "x"), KeychainError) << "a store answered";
    realKeychain = &secrets;

    standin.setScenario("auth_failed");
    make({"Kitchen"});
    startSending();
    ASSERT_TRUE(until([&] { return presenter->password() != nullptr; }));
    auto* card = static_cast<PasswordSheet*>(presenter->password());
    standin.setScenario("normal");
    QTest::keyClicks(card->field(), "hunter2");
    card->connectButton()->click();
    ASSERT_TRUE(until([&] { return model->rows()[1].airplayIs(AirPlayStatus::Kind::streaming); }))
        << "the password served this connection";
    EXPECT_FALSE(presenter->password()) << "the card did not come back";
    bool passed = false;
    for (const auto& log : standin.logsOf("sender")) {
        const std::vector<std::string> args = linesWith(log, "arg ");
        for (size_t i = 0; i + 1 < args.size(); ++i)
            passed = passed || (args[i] == "--password" && args[i + 1] == "hunter2");
    }
    EXPECT_TRUE(passed);

    NoticeStack* notices = window->notices();
    ASSERT_TRUE(notices->isVisible());
    EXPECT_EQ(notices->title()->text(),
              QString::fromUtf8("The password for \u2068Kitchen\u2069 wasn’t kept"));
    EXPECT_EQ(notices->line()->text(), "Ondrel uses it until it quits, then asks again.");
    shootMain(*window, "password-not-kept");
    notices->primary()->click();
    EXPECT_FALSE(model->unkeptPassword());
    EXPECT_FALSE(notices->isVisible());
    window.reset();
    presenter = nullptr;
    if (model->isRunning()) model->startStop();
    model.reset();
    realKeychain = nullptr;
}

// Connect cannot be pressed with an empty field, and looks it: the pill and its title are
// drawn faint until something is typed.
TEST_F(SheetsWorld, ADisabledPillLooksDisabled) {
    standin.setScenario("auth_failed");
    make({"Kitchen"});
    startSending();
    ASSERT_TRUE(until([&] { return presenter->password() != nullptr; }));
    auto* card = static_cast<PasswordSheet*>(presenter->password());
    GlassPill* pill = card->connectButton();
    ASSERT_FALSE(pill->isEnabled());
    // How far the title's ink stands from the pill's surface, at the pill's middle row.
    auto contrast = [&] {
        const QImage shot = window->grab().toImage();
        const QRect at(pill->mapTo(window.get(), QPoint(0, 0)), pill->size());
        const QColor surface = shot.pixelColor(at.left() + 4, at.center().y());
        int most = 0;
        for (int x = at.left() + 12; x < at.right() - 12; ++x) {
            for (int y = at.top() + 6; y < at.bottom() - 6; ++y) {
                const QColor c = shot.pixelColor(x, y);
                most = std::max(most, std::abs(c.red() - surface.red()) +
                                          std::abs(c.green() - surface.green()) +
                                          std::abs(c.blue() - surface.blue()));
            }
        }
        return most;
    };
    const int faint = contrast();
    shootMain(*window, "password-card-connect-disabled");
    QTest::keyClicks(card->field(), "x");
    ASSERT_TRUE(pill->isEnabled());
    QApplication::processEvents();
    const int full = contrast();
    EXPECT_LT(faint, full * 0.6) << "faint " << faint << ", enabled " << full;
    EXPECT_GT(faint, 0) << "the title still shows";
}

// A change of theme reaches everything: the notice, the run toggle and the open card take the
// new palette (the card keeps what was typed), and the change is eased over half a second.
TEST_F(SheetsWorld, AChangeOfThemeReachesTheNoticeTheToggleAndTheOpenCard) {
    standin.setScenario("auth_failed");
    make({"Kitchen"});
    startSending();
    model->setRestoredOutput(RestoredOutput{"Speakers", true});
    ASSERT_TRUE(until([&] { return presenter->password() != nullptr; }));
    auto* card = static_cast<PasswordSheet*>(presenter->password());
    QTest::keyClicks(card->field(), "abc");

    theme = Theme::forAppearance(Appearance::light, false);
    window->setTheme(theme);
    QApplication::processEvents();
    auto* fresh = static_cast<PasswordSheet*>(presenter->password());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, card) << "made again in the new theme";
    EXPECT_EQ(fresh->field()->text(), "abc");
    const QImage shot = shootMain(*window, "theme-changed-to-light");
    auto at = [&](QWidget* w) { return QRect(w->mapTo(window.get(), QPoint()), w->size()); };

    // The card's surface is the light menu colour.
    const QRect frame = this->card(fresh);
    const QColor surface = shot.pixelColor(frame.right() - 12, frame.center().y());
    EXPECT_TRUE(near(surface, theme.palette.menu.color(), 24)) << describe(surface);
    // The run toggle is lit in the light palette's accent (under the dimming).
    QWidget* toggle = window->runToggle();
    const QColor lit = shot.pixelColor(at(toggle).left() + 8, at(toggle).center().y());
    auto dimmed = [](RGB c) {
        const double keep = 1 - 96 / 255.0;
        return QColor(int(c.r * keep), int(c.g * keep), int(c.b * keep));
    };
    EXPECT_TRUE(near(lit, dimmed(theme.accent()), 24))
        << describe(lit) << " against " << describe(dimmed(theme.accent()));
    // The notice's title is dark ink on the light shell (the dimming lies over it).
    const QRect title = at(window->notices()->title());
    int darkest = 255;
    for (int x = title.left(); x <= title.right(); ++x)
        for (int y = title.top(); y <= title.bottom(); ++y)
            darkest = std::min(darkest, shot.pixelColor(x, y).lightness());
    EXPECT_LT(darkest, 80);
    EXPECT_LT(window->notices()->title()->palette().color(QPalette::WindowText).lightness(), 80);

    // With motion on, the old look lies over the window and fades out over 0.5 s.
    qputenv("ONDREL_ANIMATIONS", "on");
    FrameClock::shared().setManual(true, 100);
    window->setTheme(Theme::forAppearance(Appearance::dark, true));
    QPointer<ThemeFade> fade =
        dynamic_cast<ThemeFade*>(window->findChild<QWidget*>(QStringLiteral("themeFade")));
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->shown(), 1.0);
    FrameClock::shared().advance(0.25);
    EXPECT_NEAR(fade->shown(), 0.5, 0.1);
    FrameClock::shared().advance(0.3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(fade) << "gone once the fade is over";
    FrameClock::shared().setManual(false);
    qputenv("ONDREL_ANIMATIONS", "off");
}

TEST_F(SheetsWorld, ThePairingCardSendsTheCodesDigitsAndAfterAFailurePairOnlyClears) {
    standin.setScenario("auth_required");
    make({"Kitchen"}, {{"pw", "1"}});
    startSending();
    ASSERT_TRUE(until([&] { return presenter->pairing() != nullptr; }));
    auto* card = static_cast<PairingSheet*>(presenter->pairing());
    EXPECT_EQ(card->title()->text(), "Pair with \u2068Kitchen\u2069");
    ASSERT_TRUE(until([&] { return model->pairingAwaitingPIN(); }));
    EXPECT_EQ(card->status()->text(), "Enter the code showing on \u2068Kitchen\u2069.");
    ASSERT_TRUE(card->field()->isVisibleTo(card));
    ASSERT_TRUE(until([&] { return card->field()->hasFocus(); }));

    // Numbers that are not digits send nothing, so they offer no Pair.
    card->field()->setText(QString::fromUtf8("\u00bd \u216b"));
    EXPECT_FALSE(card->pairButton()->isEnabled());
    QTest::keyClick(card->field(), Qt::Key_Return);
    EXPECT_TRUE(model->pairingAwaitingPIN()) << "nothing was sent";
    card->field()->setText(QString::fromUtf8("9-9 \uff19\u0669"));  // fullwidth and Arabic nines
    ASSERT_TRUE(card->pairButton()->isEnabled());
    shootMain(*window, "pairing-card-code");
    QTest::keyClick(card->field(), Qt::Key_Return);
    EXPECT_TRUE(card->field()->text().isEmpty());
    ASSERT_TRUE(until([&] { return model->pairingError().has_value(); }));
    EXPECT_EQ(pinsSent(), std::vector<std::string>{"9999"});
    EXPECT_EQ(card->status()->text(), "Wrong code — try again");
    EXPECT_TRUE(card->field()->isVisibleTo(card));
    EXPECT_TRUE(card->pairButton()->isVisibleTo(card));
    shootMain(*window, "pairing-card-failed");

    card->field()->setText("1234");
    card->pairButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(card->field()->text().isEmpty());
    EXPECT_EQ(pinsSent(), std::vector<std::string>{"9999"}) << "no attempt runs to take it";
    EXPECT_TRUE(model->pairingError()) << "the error stays";

    card->cancelButton()->click();
    EXPECT_FALSE(model->pairingReceiverID());
    ASSERT_TRUE(until([&] { return presenter->pairing() == nullptr; }));
}

TEST_F(SheetsWorld, TheInviteCardsCodeReadsAsTheJoinLinkAndCopyFillsTheClipboard) {
    make();
    window->inviteButton()->click();
    ASSERT_TRUE(presenter->invite());
    auto* card = static_cast<InviteSheet*>(presenter->invite());
    ASSERT_TRUE(model->guestServerStarted());
    ASSERT_TRUE(model->guestLink());
    const QString link = QString::fromStdString(model->guestLink()->joinURL());
    EXPECT_TRUE(link.startsWith("http://192.168.1.20:"));
    EXPECT_EQ(card->link()->text(), link);
    EXPECT_EQ(card->qr()->accessibleName(), "QR code for " + link);
    EXPECT_EQ(card->count()->text(), "0 of 12 phones joined");
    EXPECT_FALSE(card->hint()->isVisibleTo(card));
    EXPECT_EQ(this->card(card).top(), SheetHost::topInset);
    shootMain(*window, "invite-card");

    const QString qrFile = QDir::tempPath() + "/ondrel-invite-qr.png";
    ASSERT_TRUE(card->qr()->grab().save(qrFile));
    const std::string zbar = findProgram("zbarimg");
    if (zbar.empty()) SKIP_OR_FAIL_WITHOUT("zbarimg (zbar-tools)");
    SpawnOptions read;
    read.executable = zbar;
    read.arguments = {"--raw", "-q", qrFile.toStdString()};
    const FinishedRun decoded = runWithin(read, 20);
    ASSERT_TRUE(decoded.succeeded()) << decoded.errorOutput;
    EXPECT_EQ(QString::fromStdString(decoded.output).trimmed(), link);

    card->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    EXPECT_EQ(card->copyButton()->text(), "Copied");
    card->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);

    // The firewall hint: 30 s after this showing while no one joined.
    loop.advance(29.5);
    card->refresh();
    EXPECT_FALSE(card->hint()->isVisibleTo(card));
    loop.advance(0.501);
    card->refresh();
    EXPECT_TRUE(card->hint()->isVisibleTo(card));
    EXPECT_EQ(card->hint()->text(),
              "No one joined? Allow incoming TCP connections on port 7766 "
              "in this computer's firewall.");
    shootMain(*window, "invite-card-hint");

    // A sheet laid over the card and gone again leaves it as it was: still "Copied", the hint
    // still shown.
    auto* over = new QWidget;
    over->setFixedSize(200, 100);
    window->sheets()->present(over, true);
    window->sheets()->dismiss(over);
    QApplication::processEvents();
    ASSERT_EQ(window->sheets()->top(), card);
    card->refresh();
    EXPECT_EQ(card->copyButton()->text(), "Copied");
    EXPECT_TRUE(card->hint()->isVisibleTo(card));

    QTest::keyClick(card, Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return presenter->invite() == nullptr; }));
    loop.advance(10);
    window->inviteButton()->click();
    card = static_cast<InviteSheet*>(presenter->invite());
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->hint()->isVisibleTo(card)) << "counted from the last showing";
    EXPECT_EQ(card->copyButton()->text(), "Copy");
    card->doneButton()->click();
    EXPECT_TRUE(until([&] { return presenter->invite() == nullptr; }));
    EXPECT_TRUE(model->guestServerStarted()) << "closing leaves the guests their server";
}

TEST_F(SheetsWorld, AServerThatCannotStartIsSaidInsteadOfTheInvitation) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::Any, 0));
    guestPort = taken.serverPort();
    make();
    presenter->showInvite();
    auto* card = static_cast<InviteSheet*>(presenter->invite());
    ASSERT_TRUE(model->guestServerError());
    EXPECT_EQ(card->problem()->text().toStdString(), *model->guestServerError());
    EXPECT_TRUE(card->problem()->isVisibleTo(card));
    EXPECT_FALSE(card->qr()->isVisibleTo(card));
    shootMain(*window, "invite-card-error");
}

TEST_F(SheetsWorld, TheEqualiserFollowsTheModelsTargetAndTheDimmingLetsItGo) {
    make();
    model->openEQ(EQTarget::row(0));
    QApplication::processEvents();
    auto* sheet = static_cast<EqualiserSheet*>(presenter->equaliser());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(this->card(sheet).top(), SheetHost::topInset);
    EXPECT_EQ(this->card(sheet).width(), int(EqualiserSheet::width));
    EXPECT_TRUE(window->sheets()->isOpen());
    shootMain(*window, "equaliser-in-window");
    model->setEqTarget(EQTarget::masterEQ());
    QApplication::processEvents();
    ASSERT_TRUE(presenter->equaliser());
    EXPECT_TRUE(static_cast<EqualiserSheet*>(presenter->equaliser())->target().master);

    mouse(window->sheets(), QEvent::MouseButtonPress, {6, 600});
    mouse(window->sheets(), QEvent::MouseButtonRelease, {6, 600});
    EXPECT_TRUE(until([&] { return !model->eqTarget() && !presenter->equaliser(); }));
}

}  // namespace
}  // namespace ondrel::testkit
