#include "stagekit/stage/stage_glyph.h"

#include <cctype>
#include <cmath>
#include <map>
#include <string>

namespace ondrel::StageGlyphs {
namespace {

using Kind = SvgPathElement::Kind;
using Path = std::vector<SvgPathElement>;
constexpr double kappa = 0.5522847498;  // cubic handle length of a quarter circle

Path ellipse(double x, double y, double w, double h) {
    const double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
    const double kx = rx * kappa, ky = ry * kappa;
    return {{Kind::move, cx + rx, cy},
            {Kind::cubic, cx, cy + ry, cx + rx, cy + ky, cx + kx, cy + ry},
            {Kind::cubic, cx - rx, cy, cx - kx, cy + ry, cx - rx, cy + ky},
            {Kind::cubic, cx, cy - ry, cx - rx, cy - ky, cx - kx, cy - ry},
            {Kind::cubic, cx + rx, cy, cx + kx, cy - ry, cx + rx, cy - ky},
            {Kind::close, cx + rx, cy}};
}

// Rounded corners drawn as quarter circles; at these sizes a smoother corner looks the same.
Path roundedRect(double x, double y, double w, double h, double r) {
    const double k = r * (1 - kappa);
    return {{Kind::move, x + r, y},
            {Kind::line, x + w - r, y},
            {Kind::cubic, x + w, y + r, x + w - k, y, x + w, y + k},
            {Kind::line, x + w, y + h - r},
            {Kind::cubic, x + w - r, y + h, x + w, y + h - k, x + w - k, y + h},
            {Kind::line, x + r, y + h},
            {Kind::cubic, x, y + h - r, x + k, y + h, x, y + h - k},
            {Kind::line, x, y + r},
            {Kind::cubic, x + r, y, x, y + k, x + k, y},
            {Kind::close, x + r, y}};
}

Path turned(Path path, double radians, double px, double py) {
    const double c = std::cos(radians), s = std::sin(radians);
    auto turn = [&](double& x, double& y) {
        const double dx = x - px, dy = y - py;
        x = px + dx * c - dy * s;
        y = py + dx * s + dy * c;
    };
    for (SvgPathElement& e : path) {
        turn(e.x, e.y);
        turn(e.c1x, e.c1y);
        turn(e.c2x, e.c2y);
    }
    return path;
}

StageGlyphPart stroke(Path p, double opacity = 1) {
    return {std::move(p), false, opacity};
}
StageGlyphPart fill(Path p) {
    return {std::move(p), true, 1};
}
StageGlyphPart svg(std::string_view d, double opacity = 1) {
    return stroke(SvgPath::parse(d), opacity);
}

std::vector<StageGlyphPart> build(StageGlyph g) {
    switch (g) {
        case StageGlyph::builtin:
            return {stroke(roundedRect(3.2, 4.2, 13.6, 9.0, 1.6)), svg("M2 15.6h16")};
        case StageGlyph::speaker:
            return {stroke(roundedRect(5, 2.6, 10, 14.8, 2.6)), stroke(ellipse(7.5, 9.7, 5, 5)),
                    stroke(ellipse(8.9, 5.3, 2.2, 2.2))};
        case StageGlyph::tv:
            return {stroke(roundedRect(2.2, 3.6, 15.6, 10, 1.8)), svg("M7 16.6h6")};
        case StageGlyph::homepod:
            return {svg("M5 6.2c0-2 2.2-3.2 5-3.2s5 1.2 5 3.2v8c0 1.6-2.2 2.8-5 2.8s-5-1.2-5-2.8z"),
                    stroke(ellipse(7, 4.4, 6, 2.4))};
        case StageGlyph::usb:
            return {svg("M7 2.8h6v5H7z"), svg("M6 7.8h8v4.4a4 4 0 0 1-8 0z"), svg("M10 16.2v1.6")};
        case StageGlyph::seat:
            return {stroke(ellipse(6.8, 3.2, 6.4, 6.4)), svg("M3.6 17.4a6.4 6.4 0 0 1 12.8 0")};
        case StageGlyph::mic:
            return {svg("M10 3.4a3 3 0 0 0-3 3v3.4a3 3 0 0 0 6 0V6.4a3 3 0 0 0-3-3z"),
                    svg("M4.6 9.6a5.4 5.4 0 0 0 10.8 0M10 15v2.4")};
        case StageGlyph::close:
            return {svg("M5.5 5.5l9 9M14.5 5.5l-9 9")};
        case StageGlyph::check:
            return {svg("M5.4 10.4l3 3L14.8 7")};
        case StageGlyph::plus:
            return {svg("M10 4.5v11M4.5 10h11")};
        case StageGlyph::minus:
            return {svg("M5 10h10")};
        case StageGlyph::chevL:
            return {svg("M12.2 4.6L6.8 10l5.4 5.4")};
        case StageGlyph::chevR:
            return {svg("M7.8 4.6l5.4 5.4-5.4 5.4")};
        case StageGlyph::stage:
            return {svg("M3.6 9.2a9 9 0 0 1 12.8 0"), fill(ellipse(1.8, 7.4, 3.6, 3.6)),
                    fill(ellipse(14.6, 7.4, 3.6, 3.6)), stroke(ellipse(8, 13, 4, 4))};
        case StageGlyph::dome:
            return {svg("M2.6 14a7.4 7.4 0 0 1 14.8 0"), stroke(ellipse(2.6, 11.7, 14.8, 4.6)),
                    svg("M10 6.6c-2.1 1.8-2.9 4.3-2.9 7.4M10 6.6c2.1 1.8 2.9 4.3 2.9 7.4")};
        case StageGlyph::plan:
            return {stroke(ellipse(2.8, 2.8, 14.4, 14.4)), stroke(ellipse(6.4, 6.4, 7.2, 7.2)),
                    fill(ellipse(8.9, 8.9, 2.2, 2.2))};
        case StageGlyph::fly:
            return {fill(ellipse(10.7, 4.1, 5.4, 5.4)), svg("M2.8 16c3.6-.3 6.4-2.2 8.2-5.2"),
                    svg("M3.2 11.8c2.2-.4 4-1.6 5.2-3.4", 0.55)};
        case StageGlyph::orbit:
            return {stroke(turned(ellipse(2.4, 5.8, 15.2, 8.4), -0.3839724354387525, 10, 10)),
                    fill(ellipse(8.3, 8.3, 3.4, 3.4)), fill(ellipse(14.5, 4.6, 3.6, 3.6))};
        case StageGlyph::aim:
            return {svg("M10 2.6l5.4 13.8L10 13.4l-5.4 3z")};
        case StageGlyph::door:
            return {svg("M5.2 17.2V3.4h9.6v13.8"), svg("M3.2 17.2h13.6"),
                    fill(ellipse(11.05, 9.65, 1.9, 1.9))};
        case StageGlyph::lock:
            return {stroke(roundedRect(4.8, 9, 10.4, 8, 2)),
                    svg("M7.2 9V6.6a2.8 2.8 0 0 1 5.6 0V9")};
    }
    return {};
}

constexpr std::array<std::string_view, 21> names{
    "builtin", "speaker", "tv",   "homepod", "usb",   "seat",  "mic",
    "close",   "check",   "plus", "minus",   "chevL", "chevR", "stage",
    "dome",    "plan",    "fly",  "orbit",   "aim",   "door",  "lock"};

}  // namespace

std::string_view name(StageGlyph glyph) {
    return names[static_cast<std::size_t>(glyph)];
}

std::optional<StageGlyph> named(std::string_view text) {
    for (StageGlyph g : all)
        if (name(g) == text) return g;
    return std::nullopt;
}

StageGlyph forKind(std::string_view kind, std::string_view speakerName) {
    std::string lower(speakerName);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("homepod") != std::string::npos) return StageGlyph::homepod;
    if (kind == "builtin" || kind == "builtIn") return StageGlyph::builtin;
    if (kind == "tv" || kind == "cast" || kind == "hdmi") return StageGlyph::tv;
    if (kind == "homepod") return StageGlyph::homepod;
    if (kind == "usb") return StageGlyph::usb;
    return StageGlyph::speaker;
}

const std::vector<StageGlyphPart>& parts(StageGlyph glyph) {
    static const std::map<StageGlyph, std::vector<StageGlyphPart>> table = [] {
        std::map<StageGlyph, std::vector<StageGlyphPart>> t;
        for (StageGlyph g : all) t[g] = build(g);
        return t;
    }();
    return table.at(glyph);
}

}  // namespace ondrel::StageGlyphs
