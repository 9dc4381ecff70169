#include "app/views/visualisers/blur_layer.h"

#include <QPainter>
#include <cmath>

#include "app/views/kit/blur.h"

namespace ondrel {

namespace {
constexpr double reduction = 0.5;  // blurs of 5 points and more lose nothing at half size
}

void BlurLayer::paint(QPainter& painter, QSizeF size, double radius,
                      const std::function<void(QPainter&)>& draw) {
    const QSize pixels(std::max(1, int(std::ceil(size.width() * reduction))),
                       std::max(1, int(std::ceil(size.height() * reduction))));
    if (image_.size() != pixels) image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image_.isNull()) return;
    image_.fill(Qt::transparent);
    {
        QPainter layer(&image_);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.scale(reduction, reduction);
        draw(layer);
    }
    gaussianBlur(image_, radius * reduction);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size), image_);
    painter.restore();
}

}  // namespace ondrel
