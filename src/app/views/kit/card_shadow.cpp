#include "app/views/kit/card_shadow.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "uikit/blur.h"

namespace ondrel {

namespace {

// Blurred at a quarter of its size: a soft shadow has no detail a quarter of a pixel would keep,
// and the blur costs a sixteenth. The image covers the card and 3σ around it.
constexpr double shadowScale = 0.25;

double shadowMargin() {
    return std::ceil(3 * CardShadow::radius);
}

QImage blurredCard(QSizeF card, double corner, const QColor& color) {
    const double margin = shadowMargin();
    const QSizeF whole = card.grownBy(QMarginsF(margin, margin, margin, margin));
    QImage image(int(std::ceil(whole.width() * shadowScale)),
                 int(std::ceil(whole.height() * shadowScale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(shadowScale, shadowScale);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(margin, margin), card), corner, corner);
        painter.fillPath(shape, color);
    }
    gaussianBlur(image, CardShadow::radius * shadowScale);
    return image;
}

}  // namespace

QColor CardShadow::color(const Theme& theme) {
    return theme.palette.isPaper ? RGB{42, 32, 30}.color(0.28) : QColor::fromRgbF(0, 0, 0, 0.8f);
}

void CardShadow::paint(QPainter& painter, const QRectF& card, double corner, const Theme& theme) {
    const QColor shade = color(theme);
    const QString key = QStringLiteral("%1x%2 %3 %4")
                            .arg(card.width())
                            .arg(card.height())
                            .arg(corner)
                            .arg(shade.rgba());
    if (key != key_) {
        image_ = blurredCard(card.size(), corner, shade);
        key_ = key;
    }
    const double margin = shadowMargin();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF origin = card.topLeft() + QPointF(-margin, drop - margin);
    painter.drawImage(QRectF(origin, QSizeF(image_.size()) / shadowScale), image_);
    painter.restore();
}

}  // namespace ondrel
