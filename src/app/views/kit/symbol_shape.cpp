#include <QPainter>
#include <QTransform>

#include "app/views/kit/svg_path_parser.h"
#include "app/views/kit/symbol_paths.h"

namespace ondrel {

const char* symbolCommands(std::string_view name) {
    for (const SymbolPath& symbol : symbolPaths())
        if (name == symbol.name) return symbol.commands;
    return nullptr;
}

QPainterPath phosphorPath(const char* commands, const QRectF& rect) {
    const double side = std::min(rect.width(), rect.height());
    if (side <= 0 || commands == nullptr) return {};
    QPainterPath path = SVGPathParser(QString::fromLatin1(commands)).path();
    path.setFillRule(Qt::WindingFill);  // the icons are drawn with the non-zero rule
    QTransform transform;
    transform.translate(rect.left() + (rect.width() - side) / 2,
                        rect.top() + (rect.height() - side) / 2);
    transform.scale(side / 256.0, side / 256.0);
    return transform.map(path);
}

void paintSymbol(QPainter& painter, std::string_view name, const QRectF& rect,
                 const QColor& color) {
    const QPainterPath path = phosphorPath(symbolCommands(name), rect);
    if (path.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
    painter.restore();
}

}  // namespace ondrel
