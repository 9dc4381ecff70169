#include "app/views/kit/painted_text.h"

#include <QFontMetricsF>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace ondrel {

FittedText fitText(const QFont& font, const QString& text, double room, double smallestScale) {
    FittedText fit{font, text, 1.0};
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural <= room || natural <= 0) return fit;
    const double size = font.pointSizeF();
    const double spacing = font.letterSpacing();
    const bool absoluteSpacing = font.letterSpacingType() == QFont::AbsoluteSpacing;
    // The width is not quite proportional to the size (hinting, whole-pixel advances): start
    // where it would be and step down until it fits or reaches the floor.
    double scale = std::max(smallestScale, room / natural);
    for (;;) {
        fit.font.setPointSizeF(size * scale);
        if (absoluteSpacing && spacing != 0)
            fit.font.setLetterSpacing(QFont::AbsoluteSpacing, spacing * scale);
        if (QFontMetricsF(fit.font).horizontalAdvance(text) <= room || scale <= smallestScale)
            break;
        scale = std::max(smallestScale, scale - 0.02);
    }
    fit.scale = scale;
    const QFontMetricsF metrics(fit.font);
    if (metrics.horizontalAdvance(text) > room)
        fit.text = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, room));
    return fit;
}

QRectF readingRect(Qt::LayoutDirection direction, const QRectF& bounds, const QRectF& logical) {
    if (direction != Qt::RightToLeft) return logical;
    QRectF turned = logical;
    turned.moveLeft(bounds.left() + bounds.right() - logical.right());
    return turned;
}

QRectF readingRect(const QWidget& widget, const QRectF& logical) {
    return readingRect(widget.layoutDirection(), QRectF(widget.rect()), logical);
}

int readingAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment) {
    return int(QStyle::visualAlignment(direction, alignment) | Qt::AlignAbsolute);
}

int readingAlignment(const QWidget& widget, Qt::Alignment alignment) {
    return readingAlignment(widget.layoutDirection(), alignment);
}

}  // namespace ondrel
