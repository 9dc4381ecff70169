#include "app/views/visualisers/blur_layer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/views/kit/blur.h"

namespace ondrel {

namespace {
// A blur of σ points loses nothing drawn at 3 / σ of the size: the kernel stays about 20 taps
// wide whatever the radius, which is what keeps a wide glow cheap.
double reductionFor(double radius) {
    return std::clamp(3.0 / std::max(radius, 1.0), 0.1, 0.5);
}
}  // namespace

void BlurLayer::paint(QPainter& painter, QSizeF size, double radius,
                      const std::function<void(QPainter&)>& draw) {
    const double reduction = reductionFor(radius);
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
