#include "remotekit/stage/room_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "remotekit/stage/sound_stage.h"

namespace ondrel::RoomLayout {

namespace {

constexpr double pi = std::numbers::pi;
// Placement angles reach this far to either side, degrees.
constexpr double widestDeg = 75;
// Tested instead of `clearance` itself so a spot exactly 0.6 m away passes despite rounding.
constexpr double clearanceTest = 0.599999999;
// Tolerance of the 0.1 m rounding of box and grown, in units of 0.1 m.
constexpr double roundingSlack = 1e-9;

constexpr std::array<std::string_view, 16> roomWords{
    "Kitchen", "Bedroom", "Bathroom", "Office",   "Study",  "Garage",  "Hall",  "Hallway",
    "Balcony", "Garden",  "Patio",    "Basement", "Dining", "Nursery", "Porch", "Terrace"};

bool finite(const Point3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool finite(const Seat& s) {
    return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && std::isfinite(s.face);
}

bool stageIsFinite(const RoomState& room) {
    return finite(room.seat) && std::isfinite(room.stageWidthDeg) && std::isfinite(room.focus);
}

bool takesPart(std::size_t i, const std::vector<bool>& counted) {
    return i < counted.size() && counted[i];
}

Point3 ahead(const Seat& seat, double bearingDeg) {
    const double theta = seat.face + bearingDeg * pi / 180;
    return {seat.x + SoundStage::stageDistance * std::sin(theta),
            seat.y - SoundStage::stageDistance * std::cos(theta), seat.z};
}

// 0, s, −s, 2s, −2s, … below 75, then 75 and −75: right before left, near before far.
std::vector<double> sides(double every) {
    std::vector<double> angles{0};
    for (int k = 1; k * every < widestDeg - roundingSlack; ++k) {
        const double a = k * every;
        angles.push_back(a);
        angles.push_back(-a);
    }
    angles.push_back(widestDeg);
    angles.push_back(-widestDeg);
    return angles;
}

double nearestPlanar(const Point3& p, const std::vector<Point3>& taken) {
    double best = std::numeric_limits<double>::infinity();
    for (const Point3& t : taken) {
        if (!finite(t)) continue;
        best = std::min(best, std::hypot(p.x - t.x, p.y - t.y));
    }
    return best;
}

// Device names come from outside in any script. ASCII is classified exactly; other
// characters count as letters unless they are common spaces or punctuation, which is how
// names spell word breaks in practice.
enum class CharKind { letter, digit, other };

CharKind kindOf(char32_t c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return CharKind::letter;
        if (c >= '0' && c <= '9') return CharKind::digit;
        return CharKind::other;
    }
    if (c >= 0xA0 && c <= 0xBF) {
        return (c == 0xAA || c == 0xB5 || c == 0xBA) ? CharKind::letter : CharKind::other;
    }
    if (c == 0xD7 || c == 0xF7) return CharKind::other;
    if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) ||
        (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF01 && c <= 0xFF0F) || c == 0xFEFF)
        return CharKind::other;
    return CharKind::letter;
}

// Decodes one UTF-8 sequence; a malformed byte comes back alone as U+FFFD.
char32_t nextChar(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const int extra = lead < 0x80             ? 0
                      : (lead & 0xE0) == 0xC0 ? 1
                      : (lead & 0xF0) == 0xE0 ? 2
                      : (lead & 0xF8) == 0xF0 ? 3
                                              : -1;
    if (extra == 0) {
        ++i;
        return lead;
    }
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return c;
}

// Lower-cased words of a name: runs of letters (and digits when `digitsJoin`), the rest
// separating. Non-ASCII characters are kept as they are; the words sought are ASCII.
std::set<std::string> wordsOf(std::string_view name, bool digitsJoin) {
    std::set<std::string> words;
    std::string current;
    std::size_t i = 0;
    while (i < name.size()) {
        const std::size_t start = i;
        const char32_t c = nextChar(name, i);
        const CharKind kind = kindOf(c);
        const bool inWord = kind == CharKind::letter || (digitsJoin && kind == CharKind::digit);
        if (!inWord) {
            if (!current.empty()) words.insert(std::move(current));
            current.clear();
            continue;
        }
        if (c < 0x80)
            current.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        else
            current.append(name.substr(start, i - start));
    }
    if (!current.empty()) words.insert(std::move(current));
    return words;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

double ceil10(double v) {
    return std::ceil(v * 10 - roundingSlack) / 10;
}

}  // namespace

std::vector<Placed> staged(const std::vector<RowPlace>& rows, const std::vector<bool>& counted,
                           const RoomState& room) {
    std::vector<Placed> placed;
    if (!room.enabled || !stageIsFinite(room)) return placed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowPlace& row = rows[i];
        if (!takesPart(i, counted) || row.zone || !row.at || !finite(*row.at)) continue;
        placed.push_back({static_cast<int>(i), *row.at, row.stereo});
    }
    return placed;
}

std::vector<Mix2> mixes(const std::vector<RowPlace>& rows, const std::vector<bool>& counted,
                        const RoomState& room, int slots) {
    std::vector<Mix2> result(static_cast<std::size_t>(std::max(slots, 0)), Mix2::identity);
    const auto placed = staged(rows, counted, room);
    if (placed.empty()) return result;
    for (const auto& [id, mix] :
         SoundStage::mixes(placed, room.seat, room.stageWidthDeg, room.focus)) {
        if (id >= 0 && id < slots) result[static_cast<std::size_t>(id)] = mix;
    }
    return result;
}

double flightMs(const RowPlace& row, bool counted, const RoomState& room) {
    if (!room.enabled || !counted || row.zone || !row.at) return 0;
    if (!finite(*row.at) || !finite(room.seat)) return 0;
    return SoundStage::flightMs(*row.at, room.seat);
}

std::vector<double> testGains(const std::vector<RowPlace>& rows, const std::vector<bool>& counted,
                              const RoomState& room, const Point3& at, int slots) {
    std::vector<double> result(static_cast<std::size_t>(std::max(slots, 0)), 0.0);
    const auto placed = staged(rows, counted, room);
    if (placed.empty() || !finite(at)) return result;
    for (const auto& [id, gain] : SoundStage::pointGains(placed, at, room.seat, room.focus)) {
        if (id >= 0 && id < slots) result[static_cast<std::size_t>(id)] = gain;
    }
    return result;
}

Point3 settled(const Point3& p) {
    return {p.x, p.y, std::isnan(p.z) ? lowest : std::max(p.z, lowest)};
}

Point3 onRing(const Point3& p, double distance, const Seat& seat) {
    if (!std::isfinite(distance) || !finite(p) || !finite(seat)) return p;
    const SoundStage::Polar polar = SoundStage::polar(p, seat);
    // Written out rather than std::clamp, which a negative distance would break.
    const double u = std::min(std::max(polar.up, -distance), distance);
    const double f = std::sqrt(std::max(distance * distance - u * u, 0.0));
    const double theta = seat.face + polar.bearing;
    return {seat.x + f * std::sin(theta), seat.y - f * std::cos(theta),
            std::max(seat.z + u, lowest)};
}

Corner box(const RoomState&, const std::vector<Point3>& around) {
    double mx = std::numeric_limits<double>::infinity();
    double my = std::numeric_limits<double>::infinity();
    for (const Point3& p : around) {
        if (!finite(p)) continue;
        mx = std::min(mx, p.x);
        my = std::min(my, p.y);
    }
    // With no points the corner stands as if a point stood in it: (−0.3, −0.3).
    if (!std::isfinite(mx)) mx = my = 0;
    const auto edge = [](double m) {
        return std::min(std::floor((m - wallMargin) * 10 + roundingSlack) / 10, 0.0);
    };
    return {edge(mx), edge(my)};
}

RoomState grown(const RoomState& room, const std::vector<Point3>& around) {
    double hx = -std::numeric_limits<double>::infinity();
    double hy = hx, hz = hx;
    std::vector<Point3> points;
    for (const Point3& p : around) {
        if (!finite(p)) continue;
        points.push_back(p);
        hx = std::max(hx, p.x);
        hy = std::max(hy, p.y);
        hz = std::max(hz, p.z);
    }
    if (points.empty()) return room;
    const Corner corner = box(room, points);
    const double width = ceil10(ceil10(hx + wallMargin) - corner.x0);
    const double depth = ceil10(ceil10(hy + wallMargin) - corner.y0);
    const double height = ceil10(hz + wallMargin);
    RoomState out = room;
    if (width >= room.width) out.width = width;
    if (depth >= room.depth) out.depth = depth;
    if (height >= room.height) out.height = height;
    return out;
}

std::map<int, Point3> arrange(const std::vector<int>& ids, std::optional<int> centre,
                              const Seat& seat) {
    std::map<int, Point3> result;
    if (ids.empty() || !finite(seat)) return result;
    std::vector<int> order;
    double mid;
    if (centre && std::find(ids.begin(), ids.end(), *centre) != ids.end()) {
        for (int id : ids)
            if (id != *centre) order.push_back(id);
        const std::size_t m = order.size();
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(m / 2), *centre);
        mid = static_cast<double>(m / 2);
    } else {
        order = ids;
        mid = (static_cast<double>(order.size()) - 1) / 2;
    }
    const double last = static_cast<double>(order.size()) - 1;
    const double side = std::max(mid, last - mid);
    const double step = side == 0 ? 0 : std::min(widestDeg / side, 30.0);
    for (std::size_t k = 0; k < order.size(); ++k)
        result[order[k]] = ahead(seat, step * (static_cast<double>(k) - mid));
    return result;
}

std::optional<Point3> inFront(std::string_view name, const std::vector<Point3>& taken,
                              const Seat& seat) {
    if (otherRoom(name) || !finite(seat)) return std::nullopt;
    const auto answer = [&](Point3 p) {
        p.z = std::max(seat.z, lowest);
        return p;
    };
    const bool anyTaken =
        std::any_of(taken.begin(), taken.end(), [](auto& p) { return finite(p); });
    for (double a : sides(30)) {
        const Point3 candidate = ahead(seat, a);
        if (!anyTaken || nearestPlanar(candidate, taken) >= clearanceTest) return answer(candidate);
    }
    // Nowhere is free: the spot that keeps the most room, the earlier angle on a tie.
    Point3 best{};
    double bestRoom = -1;
    for (double a : sides(5)) {
        const Point3 candidate = ahead(seat, a);
        const double room = nearestPlanar(candidate, taken);
        if (bestRoom < 0 || room > bestRoom) {
            best = candidate;
            bestRoom = room;
        }
    }
    return answer(best);
}

std::map<int, Point3> inFront(const std::vector<std::pair<int, std::string>>& rows,
                              std::vector<Point3> taken, const Seat& seat) {
    std::map<int, Point3> result;
    for (const auto& [id, name] : rows) {
        if (auto p = inFront(name, taken, seat)) {
            result[id] = *p;
            taken.push_back(*p);
        }
    }
    return result;
}

std::optional<std::string> otherRoom(std::string_view name) {
    const auto words = wordsOf(name, false);
    for (std::string_view room : roomWords)
        if (words.count(lowered(room))) return std::string(room);
    return std::nullopt;
}

bool playsStereo(const std::optional<std::string>& transport, bool isCast,
                 const std::optional<std::string>& airplayName,
                 const std::optional<std::string>& airplayModel) {
    if (transport && *transport == "Built-in") return true;
    if (isCast) return true;
    if (airplayModel && airplayModel->starts_with("AppleTV")) return true;
    if (airplayName) {
        const auto words = wordsOf(*airplayName, true);
        if (words.count("tv") || words.count("television")) return true;
    }
    return false;
}

}  // namespace ondrel::RoomLayout
