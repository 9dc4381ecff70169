#include "stagekit/stage/svg_path.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace ondrel::SvgPath {
namespace {

constexpr double pi = std::numbers::pi;

struct Tokens {
    std::string_view bytes;
    std::size_t i = 0;

    static bool separator(char c) { return c == ' ' || c == ',' || c == '\n'; }
    void skip() {
        while (i < bytes.size() && separator(bytes[i])) ++i;
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    double number() {
        skip();
        const std::size_t start = i;
        if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) ++i;
        while (i < bytes.size() && digit(bytes[i])) ++i;
        if (i < bytes.size() && bytes[i] == '.') {
            ++i;
            while (i < bytes.size() && digit(bytes[i])) ++i;
        }
        // from_chars takes neither a leading "+" nor a bare ".5"; strtod would follow the locale.
        std::string_view taken = bytes.substr(start, i - start);
        const bool negative = !taken.empty() && taken.front() == '-';
        if (!taken.empty() && (taken.front() == '+' || taken.front() == '-'))
            taken.remove_prefix(1);
        if (!taken.empty() && taken.back() == '.') taken.remove_suffix(1);
        if (taken.empty() || taken == ".") return 0;
        // Appended, not "0" + string, which trips GCC 12's -Wrestrict (a false report).
        std::string text = taken.front() == '.' ? "0" : "";
        text += taken;
        double value = 0;
        const auto done = std::from_chars(text.data(), text.data() + text.size(), value);
        if (done.ec != std::errc{}) return 0;
        return negative ? -value : value;
    }
};

bool startsNumber(char c) {
    return Tokens::digit(c) || c == '+' || c == '-' || c == '.';
}

bool letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct Builder {
    std::vector<SvgPathElement> out;
    double cx = 0, cy = 0;  // current point
    double sx = 0, sy = 0;  // subpath start

    void move(double x, double y) {
        out.push_back({SvgPathElement::Kind::move, x, y});
        cx = sx = x;
        cy = sy = y;
    }
    void line(double x, double y) {
        out.push_back({SvgPathElement::Kind::line, x, y});
        cx = x;
        cy = y;
    }
    void cubic(double x1, double y1, double x2, double y2, double x, double y) {
        out.push_back({SvgPathElement::Kind::cubic, x, y, x1, y1, x2, y2});
        cx = x;
        cy = y;
    }
    void close() {
        out.push_back({SvgPathElement::Kind::close, sx, sy});
        cx = sx;
        cy = sy;
    }

    void arc(double rx, bool large, bool sweep, double x, double y) {
        if (rx == 0 || std::isnan(rx)) return line(x, y);
        const double x0 = cx, y0 = cy;
        const double dx = (x0 - x) / 2, dy = (y0 - y) / 2;
        if (dx == 0 && dy == 0) return line(x, y);
        const double lambda = (dx * dx + dy * dy) / (rx * rx);
        double r = std::fabs(rx);
        if (lambda > 1) r *= std::sqrt(lambda);
        const double r2 = r * r;
        double k2 = (r2 * r2 - r2 * dy * dy - r2 * dx * dx) / (r2 * dy * dy + r2 * dx * dx);
        if (!(k2 > 0)) k2 = 0;
        double k = std::sqrt(k2);
        if (large == sweep) k = -k;
        const double ox = k * dy, oy = -k * dx;
        const double mx = (x0 + x) / 2 + ox, my = (y0 + y) / 2 + oy;
        const double t1 = std::atan2((dy - oy) / r, (dx - ox) / r);
        const double t2 = std::atan2((-dy - oy) / r, (-dx - ox) / r);
        double delta = t2 - t1;
        if (!sweep && delta > 0) delta -= 2 * pi;
        if (sweep && delta < 0) delta += 2 * pi;
        // Not finite (a radius that overflowed): no segments, only the line to the end.
        const double steps = std::floor(std::fabs(delta) / (pi / 16));
        const int n =
            std::isfinite(steps) ? std::max(4, static_cast<int>(std::min(steps, 64.0))) : 4;
        if (std::isfinite(mx) && std::isfinite(my) && std::isfinite(delta))
            for (int i = 1; i < n; ++i) {
                const double t = t1 + delta * i / n;
                out.push_back(
                    {SvgPathElement::Kind::line, mx + r * std::cos(t), my + r * std::sin(t)});
            }
        line(x, y);
    }
};

}  // namespace

std::vector<SvgPathElement> parse(std::string_view data) {
    Tokens tokens{data};
    Builder path;
    char command = 0;
    bool lastCubic = false;
    double c2x = 0, c2y = 0;  // the last curve's second control point
    for (;;) {
        tokens.skip();
        if (tokens.i >= data.size()) break;
        const std::size_t before = tokens.i;
        const char c = data[tokens.i];
        if (letter(c)) {
            command = c;
            ++tokens.i;
        } else if (command == 0 || command == 'Z' || command == 'z' || !startsNumber(c)) {
            // Nothing to repeat, a close takes no numbers, or a byte no number starts with:
            // such a pass would read nothing and repeat forever.
            break;
        }
        const bool relative = command >= 'a' && command <= 'z';
        const double ox = relative ? path.cx : 0, oy = relative ? path.cy : 0;
        switch (command) {
            case 'M':
            case 'm': {
                const double x = tokens.number(), y = tokens.number();
                path.move(ox + x, oy + y);
                command = command == 'M' ? 'L' : 'l';
                lastCubic = false;
                break;
            }
            case 'L':
            case 'l': {
                const double x = tokens.number(), y = tokens.number();
                path.line(ox + x, oy + y);
                lastCubic = false;
                break;
            }
            case 'H':
            case 'h':
                path.line(ox + tokens.number(), path.cy);
                lastCubic = false;
                break;
            case 'V':
            case 'v':
                path.line(path.cx, oy + tokens.number());
                lastCubic = false;
                break;
            case 'C':
            case 'c': {
                double v[6];
                for (double& n : v) n = tokens.number();
                path.cubic(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
                c2x = ox + v[2];
                c2y = oy + v[3];
                lastCubic = true;
                break;
            }
            case 'S':
            case 's': {
                double v[4];
                for (double& n : v) n = tokens.number();
                const double x1 = lastCubic ? 2 * path.cx - c2x : path.cx;
                const double y1 = lastCubic ? 2 * path.cy - c2y : path.cy;
                path.cubic(x1, y1, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
                c2x = ox + v[0];
                c2y = oy + v[1];
                lastCubic = true;
                break;
            }
            case 'Z':
            case 'z':
                path.close();
                lastCubic = false;
                break;
            case 'A':
            case 'a': {
                double v[7];
                for (double& n : v) n = tokens.number();
                path.arc(v[0], v[3] != 0, v[4] != 0, ox + v[5], oy + v[6]);
                lastCubic = false;
                break;
            }
            default:
                return path.out;  // Q, T and every other letter end the parse
        }
        // A pass that read nothing (a stray byte, a number after Z) would repeat forever.
        if (tokens.i == before) break;
    }
    return path.out;
}

}  // namespace ondrel::SvgPath
