// The calibration sheet over a real model and Calibrator on virtual time: what each phase shows
// and offers, the keys and buttons that drive it, the words it builds, and screenshots.

#include "app/views/calibration/calibration_sheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <algorithm>

#include "../../calibration/calibration_world.h"
#include "app/views/calibration/calibration_presenter.h"
#include "app/views/calibration/sheet_parts.h"
#include "app/views/calibration/sheet_shades.h"
#include "app/views/calibration/sheet_texts.h"
#include "app/views/main_window/sheet_host.h"
#include "core/system/localized_text.h"
#include "uikit/motion.h"

namespace ondrel::testkit {
namespace {

using Kind = CalibrationPhase::Kind;

class Sheet : public CalibrationWorld {
  protected:
    void open(double deskMs = 0, double delayMs = 0) {
        AppModel& m = sendWithRows(deskMs, 0);
        if (delayMs != 0) m.setDelay(1, delayMs);
        cal = calibrate(1);
        ASSERT_NE(cal, nullptr);
        sheet = std::make_unique<CalibrationSheet>(m, Theme{Palette::onyx()}, 600);
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    }
    template <class T = QWidget>
    T* find(const char* name) const {
        return sheet->column()->findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Start, noting when the microphone started (its sample time counts from there).
    void start() {
        const bool wasRunning = mic && sim.isRunning(mic);
        click("primary");
        if (mic && !wasRunning && sim.isRunning(mic)) micStartSec = loop.now();
    }
    // The footer's buttons that are shown, in order.
    std::vector<std::string> footer() const {
        std::vector<std::string> shown;
        for (const char* name : {"back", "cancel", "primary"}) {
            if (auto* b = find<QAbstractButton>(name); b && b->isVisible()) {
                shown.push_back(name + std::string(":") + b->text().toStdString());
            }
        }
        return shown;
    }
    void screenshot(const std::string& name) {
        const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/calibration");
        QDir().mkpath(folder);
        sheet->grab().save(folder + "/" + QString::fromStdString(name) + ".png");
    }

    std::shared_ptr<Calibrator> cal;
    std::unique_ptr<CalibrationSheet> sheet;
};

TEST_F(Sheet, EachPhaseShowsItsStepAndFooter) {
    addMicrophone(0.01);
    open();
    EXPECT_EQ(sheet->column()->width(), 380);
    struct Step {
        std::string identity;
        std::vector<std::string> footer;
    };
    auto expect = [&](const Step& step) {
        EXPECT_EQ(sheet->stepIdentity(), step.identity);
        EXPECT_EQ(footer(), step.footer) << step.identity;
        screenshot(step.identity);
    };
    expect({"choosing", {"cancel:Cancel", "primary:Start"}});
    EXPECT_EQ(find<QLabel>("header")->text().toStdString(),
              "How late is " + isolated("Desk") + "?");

    click("tapping");
    click("primary");
    expect({"reference-tapping", {"back:Back", "cancel:Cancel"}});
    click("back");
    click("microphone");
    start();
    expect({"reference-microphone", {"back:Back", "cancel:Cancel"}});
    EXPECT_EQ(find<QLabel>("listening")->text().toStdString(),
              "Listening to " + isolated("Shelf") + "…");
    for (int i = 0; i < 2000 && cal->phase().is(Kind::measuringReference); ++i) loop.advance(0.01);
    EXPECT_EQ(sheet->stepIdentity(), "output-microphone") << "a new identity for the output";
    EXPECT_EQ(find<QLabel>("listening")->text().toStdString(),
              "Listening to " + isolated("Desk") + "…");
    for (int i = 0; i < 2000 && cal->phase().isMeasuring(); ++i) loop.advance(0.01);
    ASSERT_TRUE(cal->isDone()) << cal->phase().text;
    expect({"done", {"back:Back", "cancel:Discard", "primary:Use it"}});
    EXPECT_EQ(find<QLabel>("explanation")->text().toStdString(),
              SheetTexts::resultExplanation(false));
    model->setDelay(1, 30);
    EXPECT_EQ(find<QLabel>("explanation")->text().toStdString(),
              SheetTexts::resultExplanation(true))
        << "the longer text as soon as a manual delay is set";

    click("back");
    click("narrowing");
    click("primary");
    expect({"comparing", {"back:Back", "cancel:Cancel"}});
    click("back");
    click("reported");
    click("primary");
    expect({"failed", {"back:Back", "cancel:Discard", "primary:Try again"}});
    click("primary");  // try again: a new Calibrator for the same row, same method
    ASSERT_NE(model->calibrator(), cal);
    EXPECT_EQ(model->calibrator()->method(), "reported");
    EXPECT_EQ(sheet->stepIdentity(), "choosing");
    click("cancel");
    EXPECT_FALSE(model->calibrator());
    EXPECT_EQ(sheet->stepIdentity(), "");
}

TEST_F(Sheet, SpaceTapsOnceAndTheWordsFollowTheTaps) {
    open();
    click("tapping");
    click("primary");
    loop.advance(0.81);  // the first click
    const double heard = cal->clickTimes().back() + model->engineDelayMs(0) / 1000;
    loop.advance(heard + 0.15 - loop.now());
    // The window's own Space shortcut (start and stop) does not take the tap.
    int toggles = 0;
    QAction startStop(sheet.get());
    startStop.setShortcut(Qt::Key_Space);
    sheet->addAction(&startStop);
    QObject::connect(&startStop, &QAction::triggered, [&] { ++toggles; });
    sheet->activateWindow();
    sheet->setFocus();
    QTest::keyClick(sheet.get(), Qt::Key_Space);
    EXPECT_EQ(cal->progressTaps(), 1);
    EXPECT_EQ(toggles, 0);
    EXPECT_EQ(find<QLabel>("tapCount")->text(), "1 taps");
    QTest::keyClick(sheet.get(), Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(cal->progressTaps(), 1) << "a modifier leaves Space to others";
    EXPECT_EQ(find<QLabel>("tapStatus"), nullptr);
    screenshot("reference-tapping-1");
}

// The keyboard works the sheet: Tab reaches its buttons, Space on a focused button still taps
// while tapping, and Escape leaves as Cancel does.
TEST_F(Sheet, TabReachesTheButtonsAndEscapeCancels) {
    open();
    sheet->activateWindow();
    sheet->setFocus();
    std::vector<QString> reached;
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget()))
            reached.push_back(button->objectName());
    }
    for (const char* name : {"cancel", "primary"})
        EXPECT_NE(std::find(reached.begin(), reached.end(), QString::fromLatin1(name)),
                  reached.end())
            << name;

    click("tapping");
    click("primary");
    loop.advance(0.81);
    const double heard = cal->clickTimes().back() + model->engineDelayMs(0) / 1000;
    loop.advance(heard + 0.15 - loop.now());
    auto* cancel = find<QAbstractButton>("cancel");
    ASSERT_NE(cancel, nullptr);
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Space);
    EXPECT_EQ(cal->progressTaps(), 1) << "Space tapped instead of pressing Cancel";
    ASSERT_TRUE(model->calibrator());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(model->calibrator()) << "Escape cancelled";
}

// Choosing another method eases the two rows' looks over 0.26 s.
TEST_F(Sheet, AnotherMethodEasesIn) {
    open();
    qputenv("ONDREL_ANIMATIONS", "on");
    FrameClock::shared().setManual(true, 200);
    const QString before = QString::fromLatin1(rawValue(cal->chosenMethod()));
    const char* other = before == "tapping" ? "narrowing" : "tapping";
    click(other);
    auto* chosen = find<SheetButton>(other);
    auto* left = sheet->column()->findChild<SheetButton*>(before);
    ASSERT_NE(chosen, nullptr);
    ASSERT_NE(left, nullptr);
    EXPECT_NE(chosen->shownFill(), chosen->fill()) << "it starts from the unchosen look";
    EXPECT_EQ(chosen->shownFill(), left->fill());
    FrameClock::shared().advance(0.13);
    EXPECT_NE(chosen->shownFill(), chosen->fill());
    FrameClock::shared().advance(0.2);
    EXPECT_EQ(chosen->shownFill(), chosen->fill());
    EXPECT_EQ(left->shownStroke(), left->stroke());
    FrameClock::shared().setManual(false);
    qputenv("ONDREL_ANIMATIONS", "off");
}

TEST_F(Sheet, CandidatesReadTheSearchAndThePlayedOneIsLit) {
    open(400);
    click("narrowing");
    click("primary");
    ASSERT_EQ(cal->search().low, 100);
    ASSERT_EQ(cal->search().high, 700);
    auto value = [&](const char* candidate) {
        return find<QWidget>(candidate)->findChild<QLabel*>("value")->text().toStdString();
    };
    EXPECT_EQ(value("candidateA"), "250 ms");
    EXPECT_EQ(value("candidateB"), "550 ms");
    EXPECT_EQ(find<QLabel>("round")->text().toStdString(),
              "Play each one, then say which sounded tighter. Round 1 of 10.");
    click("candidateB");
    EXPECT_EQ(find<SheetButton>("candidateB")->fill(), Theme{}.accent().color(0.2));
    EXPECT_NE(find<SheetButton>("candidateA")->fill(), Theme{}.accent().color(0.2));
    screenshot("comparing-b");
    click("chooseB");
    EXPECT_EQ(find<SheetButton>("candidateB")->fill(), find<SheetButton>("candidateA")->fill());
    EXPECT_EQ(find<QLabel>("round")->text().toStdString(),
              "Play each one, then say which sounded tighter. Round 2 of 10.");
    EXPECT_EQ(value("candidateA"), "475 ms");
}

TEST_F(Sheet, TheSelectedMethodIsStrokedAndAMissingMicrophoneIsInert) {
    open();  // no microphone
    auto* mic = find<SheetButton>("microphone");
    ASSERT_NE(mic, nullptr);
    EXPECT_FALSE(mic->isEnabled());
    bool saysNoMicrophone = false;
    for (QLabel* label : mic->findChildren<QLabel*>()) {
        saysNoMicrophone |= label->text() == "This computer has no microphone available.";
    }
    EXPECT_TRUE(saysNoMicrophone);
    QTest::mouseClick(mic, Qt::LeftButton);
    EXPECT_EQ(cal->chosenMethod(), CalibrationMethod::reported);
    click("tapping");
    EXPECT_EQ(cal->chosenMethod(), CalibrationMethod::tapping);

    // The selected row's one-pixel edge is the accent at 0.4; an unselected one has none.
    const QImage image = sheet->grab().toImage();
    auto edge = [&](const char* name) {
        QWidget* row = find<QWidget>(name);
        return image.pixelColor(row->mapTo(sheet.get(), QPoint(0, row->height() / 2)));
    };
    const QColor accent = Theme{}.accent().color();
    auto distance = [&](QColor c) {
        return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
               std::abs(c.blue() - accent.blue());
    };
    EXPECT_EQ(find<SheetButton>("tapping")->stroke(), Theme{}.accent().color(0.4));
    EXPECT_LT(distance(edge("tapping")), distance(edge("narrowing")) - 20);
    screenshot("choosing-no-microphone");
}

TEST_F(Sheet, NamesStayPlainTextAndAGoneRowLeavesEmptyIsolates) {
    open();
    model->rename(0, std::string("<i>Shelf</i> **loud**"));  // the reference, named first
    click("tapping");
    click("primary");
    const QString sentence = find<QLabel>("tapSentence")->text();
    const QString bold =
        QString::fromStdString("<b>" + isolated("&lt;i&gt;Shelf&lt;/i&gt; **loud**") + "</b>");
    EXPECT_TRUE(sentence.contains(bold)) << sentence.toStdString();
    cal->back();
    const std::shared_ptr<Calibration> held = model->calibrator();
    model->removeOutput(1);
    ASSERT_FALSE(model->calibrator());
    model->setCalibrator(held);  // a Calibrator whose row has gone
    EXPECT_EQ(find<QLabel>("header")->text().toStdString(), "How late is " + isolated("") + "?");
}

TEST_F(Sheet, TheWindowShowsTheSheetWhileTheModelHoldsACalibration) {
    AppModel& m = sendWithRows(40, 0);
    QWidget window;
    window.resize(1000, 640);
    auto* covered = new QWidget(&window);
    covered->resize(window.size());
    auto* sheets = new SheetHost(&window, covered);
    CalibrationPresenter::Host host;
    host.present = [sheets](QWidget* sheet, std::function<void()> dismissed) {
        sheets->present(sheet, true, std::move(dismissed));
    };
    host.dismiss = [sheets](QWidget* sheet) { sheets->dismiss(sheet); };
    host.theme = [] { return Theme{}; };
    host.room = [sheets] { return double(sheets->room()); };
    auto* presenter = new CalibrationPresenter(m, host, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(sheets->isOpen());

    m.measureFromHint(1);
    ASSERT_TRUE(sheets->isOpen());
    ASSERT_EQ(sheets->top(), presenter->sheet());
    auto running = std::static_pointer_cast<Calibrator>(m.calibrator());
    running->setMethod(CalibrationMethod::narrowing);
    running->begin();
    running->playCandidate(1);
    EXPECT_NE(m.rows()[1].measuredLatencyMs, 40);

    // A click on the dimming sends the sheet away and the calibration with it.
    QTest::mouseClick(sheets, Qt::LeftButton, {}, QPoint(4, 600));
    EXPECT_FALSE(sheets->isOpen());
    EXPECT_FALSE(m.calibrator());
    EXPECT_EQ(m.rows()[1].measuredLatencyMs, 40);

    // The model letting go (Use it, Cancel) takes the sheet away.
    m.measureFromHint(1);
    ASSERT_TRUE(sheets->isOpen());
    m.applyCalibration();
    EXPECT_FALSE(sheets->isOpen());
}

TEST_F(Sheet, ANewStepSlidesInAsTheOldOneLeavesAndThenStandsInPlace) {
    // Animations on, on the frame clock's manual time, for this test alone.
    qputenv("ONDREL_ANIMATIONS", "on");
    FrameClock& clock = FrameClock::shared();
    clock.setManual(true, 1000);
    struct Restore {
        ~Restore() {
            FrameClock::shared().setManual(false);
            qputenv("ONDREL_ANIMATIONS", "off");
        }
    } restore;
    open();
    click("tapping");  // the same identity: redrawn in place
    EXPECT_FALSE(clock.subscribed(sheet.get()));

    QPointer<QWidget> chooser = find("choosing");
    click("primary");
    QPointer<QWidget> step = find("reference-tapping");
    ASSERT_TRUE(chooser && step);
    EXPECT_NE(chooser->graphicsEffect(), nullptr) << "the old step is still leaving";
    EXPECT_NE(step->graphicsEffect(), nullptr) << "the new one is arriving";
    clock.advance(CalibrationSheet::transitionSec / 2);
    ASSERT_TRUE(chooser) << "halfway, both show";
    screenshot("transition-halfway");

    clock.advance(CalibrationSheet::transitionSec);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(chooser) << "gone once it has left";
    ASSERT_TRUE(step);
    EXPECT_EQ(step->graphicsEffect(), nullptr) << "drawn plainly where the layout put it";
    EXPECT_TRUE(step->isVisible());
    EXPECT_FALSE(clock.subscribed(sheet.get()));

    // A tap changes the step within its identity: nothing moves.
    loop.advance(0.81);  // the first click
    loop.advance(cal->clickTimes().back() + model->engineDelayMs(0) / 1000 + 0.15 - loop.now());
    QTest::keyClick(sheet.get(), Qt::Key_Space);
    ASSERT_EQ(cal->progressTaps(), 1);
    ASSERT_NE(find("reference-tapping"), nullptr);
    EXPECT_EQ(find("reference-tapping")->graphicsEffect(), nullptr);
    EXPECT_FALSE(clock.subscribed(sheet.get()));
}

TEST_F(Sheet, TheOpenSheetRepaintsInTheWindowsNewTheme) {
    AppModel& m = sendWithRows(40, 0);
    QWidget window;
    window.resize(1000, 640);
    auto* covered = new QWidget(&window);
    covered->resize(window.size());
    auto* sheets = new SheetHost(&window, covered);
    Theme theme{Palette::onyx()};
    CalibrationPresenter::Host host;
    host.present = [sheets](QWidget* sheet, std::function<void()> dismissed) {
        sheets->present(sheet, true, std::move(dismissed));
    };
    host.dismiss = [sheets](QWidget* sheet) { sheets->dismiss(sheet); };
    host.theme = [&theme] { return theme; };
    host.room = [sheets] { return double(sheets->room()); };
    auto* presenter = new CalibrationPresenter(m, host, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    m.measureFromHint(1);
    CalibrationSheet* open = presenter->sheet();
    ASSERT_NE(open, nullptr);

    // The frame's surface beside the content, and the header's ink.
    auto surface = [&] {
        const QImage image = open->grab().toImage();
        const QRectF frame = open->frame();
        const QPointF at = QPointF(frame.left() + 6, frame.center().y()) * image.devicePixelRatio();
        return image.pixelColor(at.toPoint());
    };
    auto headerInk = [&] {
        auto* header = open->column()->findChild<QLabel*>(QStringLiteral("header"));
        return header ? header->palette().color(QPalette::WindowText) : QColor();
    };
    EXPECT_EQ(surface(), Palette::onyx().menu.color());
    EXPECT_EQ(headerInk(), SheetShades(theme).ink());

    // The window takes the light theme (its palette changes with it, as the main window's does).
    theme = Theme{Palette::bone()};
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, Palette::bone().shell.color());
    window.setPalette(colours);
    EXPECT_EQ(surface(), Palette::bone().menu.color());
    EXPECT_EQ(headerInk(), SheetShades(theme).ink());
    EXPECT_EQ(open->stepIdentity(), "choosing");
    open->grab().save(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/calibration/") +
                      "choosing-after-theme-change.png");
}

TEST(SheetTexts, NumbersAndTapWords) {
    struct Case {
        double value;
        const char* shown;
    };
    for (const Case& c :
         std::vector<Case>{{-12.4, "-12"}, {12.5, "12"}, {13.5, "14"}, {0.5, "0"}, {1.5, "2"}}) {
        EXPECT_EQ(SheetTexts::wholeNumber(c.value), c.shown) << c.value;
    }
    EXPECT_EQ(SheetTexts::candidateValue(0.5), "0 ms");
    EXPECT_EQ(SheetTexts::candidateValue(1.5), "2 ms");
    bool ragged = true;
    EXPECT_EQ(SheetTexts::tapStatus(4, 60.0, &ragged), "· steady");
    EXPECT_FALSE(ragged);
    EXPECT_EQ(SheetTexts::tapStatus(4, 60.1, &ragged), "· keep going, a bit ragged");
    EXPECT_TRUE(ragged);
    EXPECT_EQ(SheetTexts::tapStatus(3, 10.0, nullptr), std::nullopt);
    EXPECT_EQ(SheetTexts::tapStatus(8, std::nullopt, nullptr), std::nullopt);
    EXPECT_EQ(SheetTexts::stepIdentity(CalibrationPhase::of(Kind::measuringOutput),
                                       CalibrationMethod::tapping),
              "output-tapping");
}

}  // namespace
}  // namespace ondrel::testkit
