#pragma once
// The stage's 21 pictograms as data: each glyph is a list of parts on a 20 by 20 box (y down),
// a path that is filled or stroked at an opacity. The table is built once on first use and read
// only afterwards. Which glyph stands for a speaker comes from its kind word and name.
// Pure; any thread.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "stagekit/stage/svg_path.h"

namespace ondrel {

enum class StageGlyph {
    builtin,
    speaker,
    tv,
    homepod,
    usb,
    seat,
    mic,
    close,
    check,
    plus,
    minus,
    chevL,
    chevR,
    stage,
    dome,
    plan,
    fly,
    orbit,
    aim,
    door,
    lock
};

struct StageGlyphPart {
    std::vector<SvgPathElement> path;
    bool filled = false;
    double opacity = 1;
};

namespace StageGlyphs {

inline constexpr std::array<StageGlyph, 21> all{
    StageGlyph::builtin, StageGlyph::speaker, StageGlyph::tv,    StageGlyph::homepod,
    StageGlyph::usb,     StageGlyph::seat,    StageGlyph::mic,   StageGlyph::close,
    StageGlyph::check,   StageGlyph::plus,    StageGlyph::minus, StageGlyph::chevL,
    StageGlyph::chevR,   StageGlyph::stage,   StageGlyph::dome,  StageGlyph::plan,
    StageGlyph::fly,     StageGlyph::orbit,   StageGlyph::aim,   StageGlyph::door,
    StageGlyph::lock};

std::string_view name(StageGlyph glyph);
// The glyph whose name is exactly `text`.
std::optional<StageGlyph> named(std::string_view text);
// The glyph for a speaker: a name holding "homepod" in any case first, then the kind word,
// compared exactly.
StageGlyph forKind(std::string_view kind, std::string_view name);
// The glyph's parts in drawing order.
const std::vector<StageGlyphPart>& parts(StageGlyph glyph);

}  // namespace StageGlyphs
}  // namespace ondrel
