#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeySequence>

#include "app/views/kit/desk_texts.h"
#include "app/views/kit/slider_key.h"
#include "stagekit/stage_words.h"

namespace ondrel {
namespace {

const QString minus = QString(QChar(0x2212));
const QString lri = QString(QChar(0x2066));
const QString pdi = QString(QChar(0x2069));

TEST(DeskTexts, LevelsInDecibels) {
    struct Case {
        double level;
        QString ltr;
        QString rtl;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString silent = minus + QChar(0x221E);
    for (const Case& c : {
             Case{1.0, "0.0", "0.0"}, Case{0.5, minus + "6.0", lri + minus + "6.0" + pdi},
             Case{2.0, "+6.0", lri + "+6.0" + pdi},
             Case{0.1, minus + "20.0", lri + minus + "20.0" + pdi},
             Case{0.0041, minus + "47.7", lri + minus + "47.7" + pdi}, Case{0.004, silent, silent},
             Case{0.0, silent, silent}, Case{-1.0, silent, silent}, Case{nan, silent, silent},
             Case{0.999, "0.0", "0.0"},  // never a signed zero
         }) {
        EXPECT_EQ(Desk::db(c.level, false), c.ltr) << c.level;
        EXPECT_EQ(Desk::db(c.level, true), c.rtl) << c.level;
    }
}

TEST(DeskTexts, SpokenLevels) {
    EXPECT_EQ(Desk::spokenDb(1.0), "0.0 decibels");
    EXPECT_EQ(Desk::spokenDb(0.5), "minus 6.0 decibels");
    EXPECT_EQ(Desk::spokenDb(2.0), "6.0 decibels");
    EXPECT_EQ(Desk::spokenDb(0.999), "0.0 decibels");
    EXPECT_EQ(Desk::spokenDb(0.003), "silent");
}

TEST(DeskTexts, ShortComputerName) {
    struct Case {
        std::optional<std::string> name;
        QString shown;
    };
    for (const Case& c : {
             Case{std::nullopt, "This computer"},
             Case{"Studio’s Mac mini", "Mac mini"},
             Case{"Studio's Mac mini", "Mac mini"},
             Case{"Mac Studio", "Mac Studio"},
             Case{"A's B’s Mac", "Mac"},  // the curly marker is looked for first
             Case{"A’s B’s Mac", "B’s Mac"},
             Case{"Dana’s ", ""},
             Case{"studio", "studio"},
         }) {
        EXPECT_EQ(Desk::shortName(c.name), c.shown) << c.name.value_or("(none)");
    }
}

TEST(SliderKeys, StepsInWholePercent) {
    using K = SliderKey;
    struct Case {
        K key;
        double value;
        bool large;
        double expected;
    };
    for (const Case& c : {
             Case{K::up, 0.424, false, 0.43},
             Case{K::down, 0.424, true, 0.32},
             Case{K::up, 1.0, false, 1.0},
             Case{K::down, 0.05, true, 0.0},
             Case{K::pageUp, 0.97, false, 1.0},
             Case{K::pageDown, 0.5, true, 0.4},  // Page keys ignore Shift
             Case{K::home, 0.7, false, 0.0},
             Case{K::end, 0.2, false, 1.0},
             Case{K::up, std::numeric_limits<double>::quiet_NaN(), false, 0.01},
             Case{K::down, 7.0, false, 0.99},
             Case{K::up, -3.0, false, 0.01},
         }) {
        EXPECT_DOUBLE_EQ(SliderKeys::step(c.key, c.value, c.large), c.expected)
            << int(c.key) << " at " << c.value;
    }
}

TEST(SliderKeys, HorizontalArrowsFollowReadingDirection) {
    using K = SliderKey;
    EXPECT_EQ(SliderKeys::fromKey(Qt::Key_Right, false), K::up);
    EXPECT_EQ(SliderKeys::fromKey(Qt::Key_Left, false), K::down);
    EXPECT_EQ(SliderKeys::fromKey(Qt::Key_Right, true), K::down);
    EXPECT_EQ(SliderKeys::fromKey(Qt::Key_Left, true), K::up);
    EXPECT_EQ(SliderKeys::fromKey(Qt::Key_Up, true), K::up);
    EXPECT_EQ(SliderKeys::fromKey(Qt::Key_PageDown, false), K::pageDown);
    EXPECT_EQ(SliderKeys::fromKey(Qt::Key_End, true), K::end);
    EXPECT_EQ(SliderKeys::fromKey(Qt::Key_M, false), std::nullopt);
}

TEST(StageWords, TransportWordsAndSpeakerCount) {
    EXPECT_EQ(Transport::shown("USB"), "USB");
    EXPECT_EQ(Transport::shown("built-in"), "built-in");
    EXPECT_EQ(Transport::shown("Built-in"), "Built-in");
    EXPECT_EQ(Transport::shown("Guest"), "Guest");
    EXPECT_EQ(StageWords::speakersAround(3), "3 speakers around you");
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    EXPECT_TRUE(StageWords::rightToLeft());
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_FALSE(StageWords::rightToLeft());
}

}  // namespace
}  // namespace ondrel
