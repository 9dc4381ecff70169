#pragma once
// A small parser for the path data of the stage's glyphs and tiles: M, L, H, V, C, S, A and Z in
// both cases, arcs flattened into straight segments. Any other letter ends the parse, and so does
// any pass that reads nothing, so every input ends. Pure; any thread.

#include <string_view>
#include <vector>

namespace ondrel {

struct SvgPathElement {
    enum class Kind { move, line, cubic, close };
    Kind kind = Kind::move;
    double x = 0, y = 0;      // the end point (for close, the subpath's start)
    double c1x = 0, c1y = 0;  // cubic control points
    double c2x = 0, c2y = 0;
    bool operator==(const SvgPathElement&) const = default;
};

namespace SvgPath {

std::vector<SvgPathElement> parse(std::string_view data);

}  // namespace SvgPath
}  // namespace ondrel
