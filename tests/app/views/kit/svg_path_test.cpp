#include <gtest/gtest.h>

#include "app/views/kit/svg_path_parser.h"
#include "app/views/kit/symbol_paths.h"

namespace ondrel {
namespace {

// The path's elements as text: "M10,10 L20,20 C…" (cubic controls included).
std::string elements(const QPainterPath& path) {
    std::string out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        const char* kind = e.isMoveTo() ? "M" : e.isLineTo() ? "L" : e.isCurveTo() ? "C" : "";
        if (!out.empty()) out += ' ';
        out += kind + QString("%1,%2").arg(e.x).arg(e.y).toStdString();
    }
    return out;
}

struct ParseCase {
    const char* data;
    std::string expected;
    bool complete;
};

TEST(SVGPathParser, CommandsNumbersAndFaults) {
    for (const ParseCase& c : {
             ParseCase{"M10,10L20,20", "M10,10 L20,20", true},
             ParseCase{"M10 10 L 20 20", "M10,10 L20,20", true},
             ParseCase{"M10 10 20 20", "M10,10 L20,20", true},
             ParseCase{"m10 10 5 5", "M10,10 L15,15", true},
             ParseCase{"M10-5", "M10,-5", true},
             ParseCase{"M.5.5", "M0.5,0.5", true},
             ParseCase{"M1e1 0", "M10,0", true},
             ParseCase{"M0 0 L10 10 Q5 5 0 0", "M0,0 L10,10", false},
             ParseCase{"M0 0 L10", "M0,0", false},
             ParseCase{"M0 0\tL10 10", "M0,0", false},  // a tab is no separator
             ParseCase{"M0 0 H5 V7 h-2 v-2", "M0,0 L5,0 L5,7 L3,7 L3,5", true},
             ParseCase{"M0 0 A0 5 0 0 1 10 0", "M0,0 L10,0", true},
             ParseCase{"M10 10 A5 5 0 0 1 10 10", "M10,10", true},
             ParseCase{"M0 0 C10 0 10 10 0 10 S-10 0 0 0",
                       "M0,0 C10,0 10,10 0,10 C-10,10 -10,0 0,0", true},
             ParseCase{"M0 0 L0 10 S-10 0 0 0", "M0,0 L0,10 C0,10 -10,0 0,0", true},
             ParseCase{"M0 0 L5 5 z", "M0,0 L5,5 L0,0", true},
             // A close followed by a number ends the parse instead of closing forever.
             ParseCase{"M0 0 L5 5 z1", "M0,0 L5,5 L0,0", false},
             ParseCase{"M0 0 L5 5 Z 1 2", "M0,0 L5,5 L0,0", false},
             ParseCase{"M0 0 L5 5 z m1 1 2 2", "M0,0 L5,5 L0,0 M1,1 L3,3", true},
         }) {
        SVGPathParser parser(QString::fromLatin1(c.data));
        EXPECT_EQ(elements(parser.path()), c.expected) << c.data;
        EXPECT_EQ(parser.complete(), c.complete) << c.data;
    }
}

TEST(SVGPathParser, ArcFlagsAreSingleCharacters) {
    SVGPathParser parser("M0 0 A10 10 0 1120 20");
    const QPainterPath path = parser.path();
    EXPECT_TRUE(parser.complete());
    EXPECT_EQ(path.currentPosition(), QPointF(20, 20));
}

// A half circle of radius 10 through the top (sweep on, small arc) stays on the circle.
TEST(SVGPathParser, ArcFollowsTheEllipse) {
    const QPainterPath path = SVGPathParser("M0 10 A10 10 0 0 1 20 10").path();
    for (double t = 0.05; t < 1; t += 0.1) {
        const QPointF p = path.pointAtPercent(t);
        EXPECT_NEAR(std::hypot(p.x() - 10, p.y() - 10), 10, 0.05) << t;
        EXPECT_LE(p.y(), 10.01);  // over the top, not under
    }
}

TEST(Symbols, EveryVendoredPathParsesToItsEnd) {
    ASSERT_FALSE(symbolPaths().empty());
    for (const SymbolPath& symbol : symbolPaths()) {
        SVGPathParser parser(QString::fromLatin1(symbol.commands));
        const QRectF bounds = parser.path().boundingRect();
        EXPECT_TRUE(parser.complete()) << symbol.name << " (" << symbol.source << ")";
        EXPECT_TRUE(QRectF(0, 0, 256, 256).adjusted(-1, -1, 1, 1).contains(bounds)) << symbol.name;
    }
    EXPECT_EQ(std::string(symbolCommands("speaker.bars")).substr(0, 13), "M163.51,24.81");
    EXPECT_EQ(std::strlen(symbolCommands("speaker.bars")), 327u);
    EXPECT_EQ(std::strlen(symbolCommands("speaker.bars.slash")), 435u);
    EXPECT_EQ(symbolCommands("no.such.symbol"), nullptr);
}

TEST(Symbols, PathIsCentredOnTheSmallerSide) {
    const char* square = "M0 0 L256 0 L256 256 L0 256 Z";
    EXPECT_EQ(phosphorPath(square, QRectF(0, 0, 40, 20)).boundingRect(), QRectF(10, 0, 20, 20));
    EXPECT_EQ(phosphorPath(square, QRectF(5, 5, 20, 40)).boundingRect(), QRectF(5, 15, 20, 20));
    EXPECT_TRUE(phosphorPath(square, QRectF(0, 0, 0, 20)).isEmpty());
}

}  // namespace
}  // namespace ondrel
