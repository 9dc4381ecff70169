#include <QPainter>
#include <QTransform>
#include <map>
#include <string>

#include "app/views/kit/svg_path_parser.h"
#include "app/views/kit/symbol_paths.h"

namespace ondrel {

const char* symbolCommands(std::string_view name) {
    for (const SymbolPath& symbol : symbolPaths())
        if (name == symbol.name) return symbol.commands;
    return nullptr;
}

namespace {

// The path data on its 256-unit square, non-zero filled.
QPainterPath unitPath(const char* commands) {
    QPainterPath path = SVGPathParser(QString::fromLatin1(commands)).path();
    path.setFillRule(Qt::WindingFill);  // the icons are drawn with the non-zero rule
    return path;
}

QTransform placing(const QRectF& rect, double side) {
    QTransform transform;
    transform.translate(rect.left() + (rect.width() - side) / 2,
                        rect.top() + (rect.height() - side) / 2);
    transform.scale(side / 256.0, side / 256.0);
    return transform;
}

// The named symbols' paths, parsed once: views paint them on every frame. Main thread.
const QPainterPath& symbolPath(std::string_view name) {
    static std::map<std::string, QPainterPath, std::less<>> parsed;
    if (auto found = parsed.find(name); found != parsed.end()) return found->second;
    const char* commands = symbolCommands(name);
    return parsed.emplace(std::string(name), commands ? unitPath(commands) : QPainterPath())
        .first->second;
}

}  // namespace

QPainterPath phosphorPath(const char* commands, const QRectF& rect) {
    const double side = std::min(rect.width(), rect.height());
    if (side <= 0 || commands == nullptr) return {};
    return placing(rect, side).map(unitPath(commands));
}

void paintSymbol(QPainter& painter, std::string_view name, const QRectF& rect,
                 const QColor& color) {
    const double side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    const QPainterPath& unit = symbolPath(name);
    if (unit.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.setTransform(placing(rect, side), true);
    painter.drawPath(unit);
    painter.restore();
}

}  // namespace ondrel
