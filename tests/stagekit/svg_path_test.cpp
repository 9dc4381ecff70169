#include "stagekit/stage/svg_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ondrel {
namespace {

using Kind = SvgPathElement::Kind;

std::string points(const std::vector<SvgPathElement>& path) {
    std::string out;
    for (const SvgPathElement& e : path) {
        const char* k = e.kind == Kind::move    ? "M"
                        : e.kind == Kind::line  ? "L"
                        : e.kind == Kind::cubic ? "C"
                                                : "Z";
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s%g,%g ", k, e.x, e.y);
        out += buffer;
    }
    return out;
}

TEST(SvgPath, CommandsAndRepeats) {
    struct Row {
        const char* data;
        const char* drawn;
    } rows[] = {
        {"M5 10h10", "M5,10 L15,10 "},
        {"M7.8 4.6l5.4 5.4-5.4 5.4", "M7.8,4.6 L13.2,10 L7.8,15.4 "},  // the line repeats
        {"M1 1 4 5", "M1,1 L4,5 "},                                    // pairs after M are lines
        {"m1 1 4 5", "M1,1 L5,6 "},                                    // after m, relative ones
        {"M1 1L2 2Q3 3 4 4L9 9", "M1,1 L2,2 "},                        // Q ends the parse
        {"1 2 L3 4", ""},                                              // a leading number
        {"M1e5 0", "M1,0 "},                   // no exponent; the e ends the parse
        {"M0 0A0 4 0 0 1 3 4", "M0,0 L3,4 "},  // rx 0 is a straight line
        {"M2 3h4v2H2z", "M2,3 L6,3 L6,5 L2,5 Z2,3 "},
        {"M-.3+.5 5.-2", "M-0.3,0.5 L5,-2 "},
        {"M1\t2L5 5", "M1,0 "},     // a tab is no separator: the pass reads nothing
        {"M1 2\r\nL5 5", "M1,2 "},  // nor a carriage return
        {"M1 2#L5 5", "M1,2 "},
        {"M1 2z1", "M1,2 Z1,2 "},  // a number after Z
        {"M1 2z 3 4", "M1,2 Z1,2 "},
    };
    for (const Row& r : rows) EXPECT_EQ(points(SvgPath::parse(r.data)), r.drawn) << r.data;
}

TEST(SvgPath, SmoothCurveReflectsTheLastControlPoint) {
    const auto path = SvgPath::parse("M0 0C1 2 3 4 5 5S9 9 10 10s1 1 2 2");
    ASSERT_EQ(path.size(), 4u);
    EXPECT_EQ(path[2].c1x, 7);  // 2 × (5, 5) − (3, 4)
    EXPECT_EQ(path[2].c1y, 6);
    EXPECT_EQ(path[3].c1x, 11);  // 2 × (10, 10) − (9, 9)
    EXPECT_EQ(path[3].c2x, 11);  // relative to where the curve began
    // Without a curve before, the first control point is the current point.
    EXPECT_EQ(SvgPath::parse("M2 3S4 4 5 5")[1].c1x, 2);
}

TEST(SvgPath, ArcBecomesAHalfCircleOfSixteenSegments) {
    const auto path = SvgPath::parse("M0 0A1 1 0 0 1 10 0");
    ASSERT_EQ(path.size(), 17u);  // the move and sixteen segments
    bool throughTop = false;
    for (const SvgPathElement& e : path) {
        EXPECT_NEAR(std::hypot(e.x - 5, e.y), 5, 1e-9);
        EXPECT_LE(e.y, 1e-9);  // clockwise on screen: above the chord
        throughTop |= std::fabs(e.x - 5) < 1e-9 && std::fabs(e.y + 5) < 1e-9;
    }
    EXPECT_TRUE(throughTop);
    EXPECT_EQ(path.back().x, 10);
    // The dome's base arc passes where its meridians start.
    bool meets = false;
    for (const SvgPathElement& e : SvgPath::parse("M2.6 14a7.4 7.4 0 0 1 14.8 0"))
        meets |= std::fabs(e.x - 10) < 1e-9 && std::fabs(e.y - 6.6) < 1e-9;
    EXPECT_TRUE(meets);
}

}  // namespace
}  // namespace ondrel
