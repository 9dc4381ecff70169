#include "stagekit/paint/stage_canvas.h"

#include <QFontMetricsF>
#include <QHash>
#include <QStaticText>
#include <algorithm>

namespace ondrel::StageCanvas {

QColor colour(StageRgb rgb, double opacity) {
    return QColor::fromRgbF(rgb.r / 255.0f, rgb.g / 255.0f, rgb.b / 255.0f,
                            static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
}

QColor fixed(int r, int g, int b, double opacity) {
    return colour(
        {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)},
        opacity);
}

QPen pen(const QColor& colour, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
    // Qt draws a zero-wide pen as a cosmetic hairline; the stage never means that.
    QPen p(colour, std::max(width, 0.01), Qt::SolidLine, cap, join);
    p.setMiterLimit(10);
    return p;
}

void dash(QPen& pen, double on, double off) {
    const double w = pen.widthF();
    pen.setDashPattern({on / w, off / w});
    pen.setDashOffset(0);
}

namespace {

// Laid-out texts are kept (a handful of labels and names), for each thread that paints: Qt lays
// a kept text out again whenever it is drawn on another thread than the one it was laid out on
// (its font engines belong to that thread), and the stage is painted on threads of Qt's pool.
struct Laid {
    QStaticText layout;
    double width = 0;
    double height = 0;
};

const Laid& laidOut(const QString& text, const QFont& font) {
    thread_local QHash<QString, Laid> laid;
    const QString key = font.key() + QChar(0x1F) + text;
    auto found = laid.find(key);
    if (found == laid.end()) {
        if (laid.size() > 512) laid.clear();
        Laid entry;
        entry.layout.setText(text);
        entry.layout.setTextFormat(Qt::PlainText);
        entry.layout.setPerformanceHint(QStaticText::AggressiveCaching);
        entry.layout.prepare(QTransform(), font);
        const QFontMetricsF metrics(font);
        entry.width = metrics.horizontalAdvance(text);
        entry.height = metrics.ascent() + metrics.descent();
        found = laid.insert(key, entry);
    }
    return *found;
}

}  // namespace

void text(QPainter& p, const QString& text, QPointF at, double ax, double ay, double size,
          const QFont& font, const QColor& colour) {
    if (text.isEmpty()) return;
    const Laid& laid = laidOut(text, font);
    const double raise = 0.34 * size;
    p.setFont(font);
    p.setPen(colour);
    p.drawStaticText(QPointF(at.x() - ax * laid.width, at.y() - raise - ay * laid.height),
                     laid.layout);
}

QSizeF textSize(const QString& text, const QFont& font) {
    const Laid& laid = laidOut(text, font);
    return {laid.width, laid.height};
}

QPainterPath path(const std::vector<SvgPathElement>& elements) {
    QPainterPath out;
    for (const SvgPathElement& e : elements) switch (e.kind) {
            case SvgPathElement::Kind::move:
                out.moveTo(e.x, e.y);
                break;
            case SvgPathElement::Kind::line:
                out.lineTo(e.x, e.y);
                break;
            case SvgPathElement::Kind::cubic:
                out.cubicTo(e.c1x, e.c1y, e.c2x, e.c2y, e.x, e.y);
                break;
            case SvgPathElement::Kind::close:
                out.closeSubpath();
                break;
        }
    return out;
}

namespace {
QFont faceFont(StageFace face, double size, Face::Weight weight) {
    return face == StageFace::mono ? Face::systemMono(size, weight) : Face::system(size, weight);
}
}  // namespace

QFont textFont(const StageStyle& style, double size, Face::Weight weight) {
    return faceFont(style.textFace, size, weight);
}

QFont monoFont(const StageStyle& style, double size, Face::Weight weight) {
    return faceFont(style.monoFace, size, weight);
}

QString whole(long long n) {
    return QString::number(n);
}

}  // namespace ondrel::StageCanvas
