// The start prompt: its three faces, the blobs' colours and opacities, where a click counts,
// and the hovered knob.

#include "app/views/start_prompt/start_prompt.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>

#include "app/views/start_prompt/aurora_orbs.h"
#include "uikit/motion.h"

namespace ondrel::testkit {
namespace {

using Mark = StartPromptFace::Mark;

TEST(StartPrompt, FaceFollowsDriverAndInstalling) {
    const QString installHint = "Install the capture driver Ondrel listens to.";
    const QString startHint = "Start capturing and playing to every output";
    struct Case {
        bool needsDriver, installing;
        Mark mark;
        QString symbol, title, hint;
        bool clickable;
    };
    for (const Case& c : {
             Case{false, false, Mark::power, "power", "Turn on Ondrel", startHint, true},
             Case{true, false, Mark::download, "arrow.down.circle", "Install driver", installHint,
                  true},
             Case{true, true, Mark::spinner, "", "Installing driver…", installHint, false},
             Case{false, true, Mark::spinner, "", "Installing driver…", startHint, false},
         }) {
        SCOPED_TRACE(c.title.toStdString());
        const StartPromptFace face = startPromptFace(c.needsDriver, c.installing);
        EXPECT_EQ(face.mark, c.mark);
        EXPECT_EQ(face.symbol, c.symbol);
        EXPECT_EQ(face.title, c.title);
        EXPECT_EQ(face.hint, c.hint);
        EXPECT_EQ(face.clickable, c.clickable);
    }
}

TEST(AuroraOrbs, BlobOpacitiesAndColoursFollowThePalette) {
    struct Case {
        const char* name;
        Theme theme;
        double intensity;
        std::array<double, 3> opacity;
    };
    for (const Case& c : {Case{"paper", Theme{Palette::bone()}, 1.0, {0.34, 0.306, 0.289}},
                          Case{"dark", Theme{Palette::onyx()}, 1.0, {0.3, 0.27, 0.255}},
                          Case{"off", Theme{Palette::onyx()}, 0.0, {0, 0, 0}}}) {
        SCOPED_TRACE(c.name);
        const auto blobs = auroraBlobs(c.theme, c.intensity);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(blobs[i].opacity, c.opacity[i], 1e-9);
        EXPECT_EQ(blobs[0].color, c.theme.accent());
        EXPECT_EQ(blobs[1].color, c.theme.palette.ramp[2]);
        EXPECT_EQ(blobs[2].color, c.theme.palette.ramp[0]);
    }
    // Clockwise from its phase, one turn per period.
    const auto blobs = auroraBlobs(Theme{}, 1);
    EXPECT_DOUBLE_EQ(auroraAngleDeg(blobs[1], 0), 140);
    EXPECT_DOUBLE_EQ(auroraAngleDeg(blobs[1], 27.0 / 4), 230);
    EXPECT_DOUBLE_EQ(auroraAngleDeg(blobs[2], 35), 255);
}

// Orbs shown again turn from their phases, not from where they were when they went.
TEST(AuroraOrbs, ShownAgainTheyStartFromTheirPhases) {
    qputenv("ONDREL_ANIMATIONS", "on");
    FrameClock::shared().setManual(true, 50);
    QWidget view;
    AuroraTurning turning(&view);
    turning.start();
    EXPECT_TRUE(turning.running());
    EXPECT_DOUBLE_EQ(turning.elapsed(), 0);
    FrameClock::shared().advance(3);
    turning.stop();
    turning.start();
    EXPECT_DOUBLE_EQ(turning.elapsed(), 0);
    turning.stop();
    FrameClock::shared().setManual(false);
    qputenv("ONDREL_ANIMATIONS", "off");
}

// A new title cross-fades from the old one.
TEST(StartPrompt, ANewTitleCrossFadesFromTheOld) {
    qputenv("ONDREL_ANIMATIONS", "on");
    FrameClock::shared().setManual(true, 80);
    StartPrompt prompt(Theme{}, [] {});
    prompt.resize(600, 300);
    prompt.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
    prompt.setState(true, false);
    EXPECT_EQ(prompt.text(), "Install driver");
    EXPECT_EQ(prompt.fadingTitle(), "Turn on Ondrel");
    EXPECT_DOUBLE_EQ(prompt.titleShown(), 0.0);
    FrameClock::shared().advance(0.1);
    EXPECT_GT(prompt.titleShown(), 0.0);
    EXPECT_LT(prompt.titleShown(), 1.0);
    prompt.grab();  // both titles drawn, each at its opacity
    FrameClock::shared().advance(0.3);
    EXPECT_DOUBLE_EQ(prompt.titleShown(), 1.0);
    FrameClock::shared().setManual(false);
    qputenv("ONDREL_ANIMATIONS", "off");
}

class PromptInput : public ::testing::Test {
  protected:
    void SetUp() override {
        prompt = std::make_unique<StartPrompt>(Theme{}, [this] { ++starts; });
        prompt->resize(600, 400);
        prompt->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt.get()));
    }
    std::unique_ptr<StartPrompt> prompt;
    int starts = 0;
};

TEST_F(PromptInput, AClickAnywhereInsideTheRoundedAreaStarts) {
    struct Case {
        QPoint at;
        int starts;
    };
    for (const Case& c : {Case{{300, 200}, 1},  // the knob's row
                          Case{{20, 380}, 1},   // far from the knob, inside the corner's curve
                          Case{{1, 1}, 0},      // outside the rounded corner
                          Case{{598, 398}, 0}}) {
        starts = 0;
        QTest::mouseClick(prompt.get(), Qt::LeftButton, {}, c.at);
        EXPECT_EQ(starts, c.starts) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(PromptInput, InstallingIgnoresClicksAndNeverEnlargesTheKnob) {
    QEnterEvent enter(QPointF(300, 200), QPointF(300, 200), QPointF(300, 200));
    QCoreApplication::sendEvent(prompt.get(), &enter);
    EXPECT_DOUBLE_EQ(prompt->knobScale(), 1.04);
    EXPECT_DOUBLE_EQ(prompt->knobFillOpacity(), 0.24);

    prompt->setState(true, true);
    EXPECT_DOUBLE_EQ(prompt->knobScale(), 1.0);
    EXPECT_DOUBLE_EQ(prompt->knobFillOpacity(), 0.24);  // still hovered
    QTest::mouseClick(prompt.get(), Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(prompt->toolTip(), "Install the capture driver Ondrel listens to.");

    // The installation ends with the driver present: the start face, without a click.
    prompt->setState(false, false);
    EXPECT_EQ(prompt->text(), "Turn on Ondrel");
    QTest::mouseClick(prompt.get(), Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_EQ(starts, 1);
}

TEST_F(PromptInput, KnobAndTitleSitCentredAndMirrorForRightToLeft) {
    const QRectF ltr = prompt->knobRect();
    EXPECT_EQ(ltr.size(), QSizeF(78, 78));
    EXPECT_DOUBLE_EQ(ltr.center().y(), 200);
    EXPECT_LT(ltr.center().x(), 300);  // the title follows to its right
    prompt->setLayoutDirection(Qt::RightToLeft);
    const QRectF rtl = prompt->knobRect();
    EXPECT_NEAR(rtl.center().x(), 600 - ltr.center().x(), 0.5);
}

}  // namespace
}  // namespace ondrel::testkit
