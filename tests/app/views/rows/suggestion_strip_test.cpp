// A nearby output's name in its 96-point column: whole while it fits, a size smaller before it
// is cut, and cut with an ellipsis only when even that does not fit.

#include "app/views/rows/suggestion_strip.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

namespace ondrel::testkit {
namespace {

TEST(SuggestionName, WholeWhileItFitsThenSmallerThenCut) {
    struct Case {
        const char* name;
        bool whole;
    };
    for (const Case& c :
         {Case{"Desk", true}, Case{"Kitchen Speakers", true}, Case{"Bluetooth Speaker", true},
          Case{"Living Room Speakers by the Window", false}}) {
        SCOPED_TRACE(c.name);
        const auto shown = SuggestionStrip::shownName(QString::fromUtf8(c.name), 96);
        EXPECT_EQ(shown.text == QString::fromUtf8(c.name), c.whole) << shown.text.toStdString();
        if (!c.whole) {
            EXPECT_TRUE(shown.text.endsWith(QChar(0x2026)));
        }
        EXPECT_LE(QFontMetricsF(shown.font).horizontalAdvance(shown.text),
                  SuggestionStrip::nameWidth(96));
    }
    // A short name keeps the full size.
    EXPECT_EQ(SuggestionStrip::shownName("Desk", 96).font,
              SuggestionStrip::shownName("Desk", 300).font);
    EXPECT_EQ(SuggestionStrip::nameWidth(2), 0.0) << "never a negative frame";
}

}  // namespace
}  // namespace ondrel::testkit
