#include "stagekit/stage/stage_style.h"

#include <gtest/gtest.h>

#include "stagekit/stage/stage_glyph.h"

namespace ondrel {
namespace {

TEST(StageStyle, HueWrapsEveryIndex) {
    const StageStyle& style = StageStyle::ondrel();
    struct Row {
        long long index;
        StageRgb colour;
    } rows[] = {{-1, {195, 138, 224}},
                {6, {232, 132, 96}},
                {13, {230, 176, 96}},
                {-7, {195, 138, 224}},
                {3, style.accent}};
    for (const Row& r : rows) EXPECT_EQ(style.hue(r.index), r.colour) << r.index;
    StageStyle bare = style;
    bare.hues.clear();
    EXPECT_EQ(bare.hue(4), bare.accent);
    EXPECT_EQ(bare.hue(-4), bare.accent);
}

TEST(StageStyle, GlassRimFollowsContrast) {
    for (bool dark : {false, true}) {
        EXPECT_EQ(StageGlassLook::of(dark, true).rimWidth, 1.0);
        EXPECT_EQ(StageGlassLook::of(dark, true).rimOpacity, 0.55);
        EXPECT_EQ(StageGlassLook::of(dark, false).rimWidth, 0.5);
    }
    EXPECT_EQ(StageGlassLook::of(true, false).solidFill, (StageRgb{24, 25, 29}));
    EXPECT_EQ(StageGlassLook::of(false, false).solidFill, (StageRgb{46, 47, 52}));
}

TEST(StageGlyphs, ForKindAndNames) {
    struct Row {
        const char* kind;
        const char* name;
        StageGlyph glyph;
    } rows[] = {
        {"usb", "Living HoMePoD", StageGlyph::homepod},
        {"builtIn", "Mac", StageGlyph::builtin},
        {"builtin", "Mac", StageGlyph::builtin},
        {"cast", "Den", StageGlyph::tv},
        {"hdmi", "Den", StageGlyph::tv},
        {"HDMI", "Den", StageGlyph::speaker},
        {"", "Den", StageGlyph::speaker},
        {"homepod", "Den", StageGlyph::homepod},
        {"usb", "DAC", StageGlyph::usb},
        {"bluetooth", "Den", StageGlyph::speaker},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StageGlyphs::forKind(r.kind, r.name), r.glyph) << r.kind << " " << r.name;
    EXPECT_EQ(StageGlyphs::named("chevL"), StageGlyph::chevL);
    EXPECT_FALSE(StageGlyphs::named("chevl").has_value());
    for (StageGlyph g : StageGlyphs::all) {
        EXPECT_EQ(StageGlyphs::named(StageGlyphs::name(g)), g);
        EXPECT_FALSE(StageGlyphs::parts(g).empty()) << StageGlyphs::name(g);
    }
    // Only the second streak of the flying sound is fainter.
    for (StageGlyph g : StageGlyphs::all)
        for (std::size_t i = 0; i < StageGlyphs::parts(g).size(); ++i)
            EXPECT_EQ(StageGlyphs::parts(g)[i].opacity,
                      g == StageGlyph::fly && i == 2 ? 0.55 : 1.0);
}

}  // namespace
}  // namespace ondrel
