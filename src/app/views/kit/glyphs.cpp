#include "app/views/kit/glyphs.h"

#include <QPainter>

#include "app/views/kit/symbol_paths.h"

namespace ondrel {

namespace {

void roundedRect(QPainterPath& path, double x, double y, double w, double h, double corner) {
    path.addRoundedRect(QRectF(x, y, w, h), corner, corner);
}
void circle(QPainterPath& path, double x, double y, double side) {
    path.addEllipse(QRectF(x, y, side, side));
}
void line(QPainterPath& path, double x1, double y1, double x2, double y2) {
    path.moveTo(x1, y1);
    path.lineTo(x2, y2);
}

QPainterPath grid(DeviceKind kind) {
    QPainterPath p;
    switch (kind) {
        case DeviceKind::builtin:
            roundedRect(p, 3.2, 4.2, 13.6, 9.0, 1.6);
            line(p, 2.0, 15.6, 18.0, 15.6);
            break;
        case DeviceKind::speaker:
            roundedRect(p, 5.0, 2.6, 10.0, 14.8, 2.6);
            circle(p, 7.5, 9.7, 5.0);
            circle(p, 8.9, 5.3, 2.2);
            break;
        case DeviceKind::display:
            roundedRect(p, 2.6, 3.4, 14.8, 10.0, 1.8);
            line(p, 8.0, 16.6, 12.0, 16.6);
            line(p, 6.4, 13.4, 6.4, 16.6);
            line(p, 13.6, 13.4, 13.6, 16.6);
            break;
        case DeviceKind::earbuds:
            roundedRect(p, 4.4, 3.0, 4.4, 8.0, 2.2);
            roundedRect(p, 11.2, 3.0, 4.4, 8.0, 2.2);
            line(p, 6.6, 11.0, 6.6, 15.4);
            line(p, 13.4, 11.0, 13.4, 15.4);
            break;
        case DeviceKind::headphones:
            p.moveTo(4.0, 11.0);
            p.lineTo(4.0, 9.6);
            p.cubicTo(4.0, 6.2862, 6.6862, 3.6, 10.0, 3.6);
            p.cubicTo(13.3138, 3.6, 16.0, 6.2862, 16.0, 9.6);
            p.lineTo(16.0, 11.0);
            roundedRect(p, 2.4, 10.6, 3.4, 5.4, 1.7);
            roundedRect(p, 14.2, 10.6, 3.4, 5.4, 1.7);
            break;
        case DeviceKind::interface:
            roundedRect(p, 2.6, 5.0, 14.8, 10.0, 2.0);
            circle(p, 5.4, 8.4, 3.2);
            line(p, 11.0, 10.0, 15.2, 10.0);
            break;
    }
    return p;
}

}  // namespace

QPainterPath deviceGlyphPath(DeviceKind kind, const QRectF& rect) {
    const double s = std::min(rect.width(), rect.height()) / 20.0;
    QTransform t;
    t.translate(rect.left(), rect.top());
    t.scale(s, s);
    return t.map(grid(kind));
}

void paintDeviceIcon(QPainter& painter, DeviceKind kind, const QRectF& square, const QColor& ink) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(
        QPen(ink, square.width() * 1.4 / 20, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(deviceGlyphPath(kind, square));
    painter.restore();
}

OutputGlyphChoice chooseOutputGlyph(bool hasAirPlay, bool hasGuest, bool hasCast,
                                    std::optional<DeviceKind> kind, bool attention, double scale) {
    if (attention) return {"exclamationmark.triangle.fill", DeviceKind::speaker, 14 * scale};
    if (hasAirPlay) return {"airplayaudio", DeviceKind::speaker, 15 * scale};
    if (hasGuest) return {"iphone", DeviceKind::speaker, 15 * scale};
    if (hasCast) return {"tv", DeviceKind::speaker, 14 * scale};
    return {"", kind.value_or(DeviceKind::speaker), 17 * scale};
}

void paintOutputGlyph(QPainter& painter, const OutputGlyphChoice& choice, QPointF centre,
                      const QColor& ink) {
    const QRectF square(centre.x() - choice.size / 2, centre.y() - choice.size / 2, choice.size,
                        choice.size);
    if (choice.symbol.empty())
        paintDeviceIcon(painter, choice.kind, square, ink);
    else
        paintSymbol(painter, choice.symbol, square, ink);
}

}  // namespace ondrel
