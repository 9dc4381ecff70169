#include "uikit/blur.h"

#include <QCache>
#include <QPainter>
#include <cmath>
#include <vector>

namespace ondrel {

namespace {

// A premultiplied pixel as four floats in the order of its bytes.
using Pixel4 = float __attribute__((vector_size(16)));

// Both passes over a premultiplied ARGB image, clamping at the edges to transparent, on the
// image's bits: it runs on every frame of the blurred visualisers. The rows go first; then each
// output row gathers whole input rows, so both passes run along memory four channels at a time.
void blurArgb(QImage& image, const std::vector<float>& weights) {
    const int radius = int(weights.size() / 2);
    const int w = image.width(), h = image.height();
    uchar* const bits = image.bits();
    const qsizetype rowBytes = image.bytesPerLine();
    std::vector<Pixel4> plane(size_t(w) * size_t(h));
    std::vector<Pixel4> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        const uchar* in = bits + y * rowBytes;
        for (int x = 0; x < w; ++x, in += 4)
            row[size_t(x)] = Pixel4{float(in[0]), float(in[1]), float(in[2]), float(in[3])};
        Pixel4* out = &plane[size_t(y) * size_t(w)];
        for (int x = 0; x < w; ++x) {
            const int from = std::max(-radius, -x), to = std::min(radius, w - 1 - x);
            Pixel4 sum{};
            for (int k = from; k <= to; ++k)
                sum += weights[size_t(k + radius)] * row[size_t(x + k)];
            out[x] = sum;
        }
    }
    for (int y = 0; y < h; ++y) {
        std::fill(row.begin(), row.end(), Pixel4{});
        const int from = std::max(-radius, -y), to = std::min(radius, h - 1 - y);
        for (int k = from; k <= to; ++k) {
            const float wk = weights[size_t(k + radius)];
            const Pixel4* in = &plane[size_t(y + k) * size_t(w)];
            for (int x = 0; x < w; ++x) row[size_t(x)] += wk * in[x];
        }
        // Weights are positive, so every sum is too: rounding is adding a half.
        uchar* out = bits + y * rowBytes;
        for (int x = 0; x < w; ++x, out += 4)
            for (int c = 0; c < 4; ++c)
                out[c] = uchar(std::min(int(row[size_t(x)][c] + 0.5f), 255));
    }
}

// One pass over a single-channel (alpha) image.
void alphaPass(QImage& image, const std::vector<float>& weights, bool horizontal) {
    const int radius = int(weights.size() / 2);
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<float> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> uchar* {
            return horizontal ? image.scanLine(line) + i : image.scanLine(i) + line;
        };
        for (int i = 0; i < length; ++i) source[size_t(i)] = *pixel(i);
        for (int i = 0; i < length; ++i) {
            float a = 0;
            const int from = std::max(-radius, -i), to = std::min(radius, length - 1 - i);
            for (int k = from; k <= to; ++k)
                a += weights[size_t(k + radius)] * source[size_t(i + k)];
            *pixel(i) = uchar(std::clamp(int(a + 0.5f), 0, 255));
        }
    }
}

QCache<QString, QImage>& shadowCache() {
    static QCache<QString, QImage> cache(64);
    return cache;
}

}  // namespace

std::vector<float> gaussianKernel(double sigma) {
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> weights(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        weights[size_t(i + radius)] = float(w);
        sum += w;
    }
    for (float& w : weights) w = float(w / sum);
    return weights;
}

void gaussianBlur(QImage& image, double sigma) {
    if (!(sigma > 0) || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    blurArgb(image, gaussianKernel(sigma));
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius,
                 QPointF offset, const QString& key) {
    if (color.alpha() == 0 || shape.isEmpty()) return;
    const QRectF bounds = shape.boundingRect();
    const int margin = int(std::ceil(3 * radius)) + 1;
    const QString cacheKey = QStringLiteral("%1|%2x%3|%4|%5")
                                 .arg(key)
                                 .arg(bounds.width())
                                 .arg(bounds.height())
                                 .arg(radius)
                                 .arg(color.rgba());
    QImage* image = shadowCache().object(cacheKey);
    if (image == nullptr) {
        // A shadow has one colour: blur its coverage alone, then colour it.
        const int w = int(std::ceil(bounds.width())) + 2 * margin;
        const int h = int(std::ceil(bounds.height())) + 2 * margin;
        // Opaque black on ARGB is the raster engine's fast path; its alpha is the coverage.
        QImage drawn(w, h, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(margin - bounds.left(), margin - bounds.top());
        p.fillPath(shape, Qt::black);
        p.end();
        QImage mask(w, h, QImage::Format_Alpha8);
        for (int y = 0; y < h; ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
            uchar* to = mask.scanLine(y);
            for (int x = 0; x < w; ++x) to[x] = uchar(qAlpha(from[x]));
        }
        if (radius > 0) {
            const auto weights = gaussianKernel(radius);
            alphaPass(mask, weights, true);
            alphaPass(mask, weights, false);
        }
        auto made = std::make_unique<QImage>(w, h, QImage::Format_ARGB32_Premultiplied);
        const QRgb c = color.rgba();
        for (int y = 0; y < h; ++y) {
            const uchar* coverage = mask.constScanLine(y);
            auto* out = reinterpret_cast<QRgb*>(made->scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int a = coverage[x] * qAlpha(c) / 255;
                out[x] = qRgba(qRed(c) * a / 255, qGreen(c) * a / 255, qBlue(c) * a / 255, a);
            }
        }
        image = made.get();
        shadowCache().insert(cacheKey, made.release());
    }
    painter.drawImage(bounds.topLeft() + offset - QPointF(margin, margin), *image);
}

struct LayerCache::Kept {
    explicit Kept(int most) : layers(most) {}
    QCache<QString, QImage> layers;
};

LayerCache::LayerCache(int most) : kept_(std::make_unique<Kept>(most)) {}

LayerCache::~LayerCache() = default;

void LayerCache::paint(QPainter& painter, const QPointF& topLeft, const QSizeF& size,
                       const QString& key, const std::function<void(QPainter&)>& draw) {
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QString full =
        QStringLiteral("%1|%2x%3@%4").arg(key).arg(size.width()).arg(size.height()).arg(dpr);
    QImage* image = kept_->layers.object(full);
    if (image == nullptr) {
        auto made =
            std::make_unique<QImage>((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        made->setDevicePixelRatio(dpr);
        made->fill(Qt::transparent);
        QPainter p(made.get());
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        p.end();
        image = made.get();
        kept_->layers.insert(full, made.release());
    }
    painter.drawImage(topLeft, *image);
}

void paintCachedLayer(QPainter& painter, const QPointF& topLeft, const QSizeF& size,
                      const QString& key, const std::function<void(QPainter&)>& draw) {
    static LayerCache layers(128);
    layers.paint(painter, topLeft, size, key, draw);
}

void CachedPicture::paint(QPainter& painter, const QSize& size, const QByteArray& key,
                          const std::function<void(QPainter&)>& draw) {
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (QSizeF(size) * dpr).toSize();
    if (image_.isNull() || image_.size() != pixels || image_.devicePixelRatio() != dpr ||
        key_ != key) {
        image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image_.setDevicePixelRatio(dpr);
        image_.fill(Qt::transparent);
        QPainter p(&image_);
        // Drawn as the widget's own painter would draw: its font, pen, direction and hints.
        p.setFont(painter.font());
        p.setPen(painter.pen());
        p.setBrush(painter.brush());
        p.setLayoutDirection(painter.layoutDirection());
        p.setRenderHints(painter.renderHints());
        draw(p);
        p.end();
        key_ = key;
    }
    if (!image_.isNull()) painter.drawImage(QPointF(0, 0), image_);
}

void paintTranslucent(QPainter& painter, const QRectF& bounds, double opacity,
                      const std::function<void(QPainter&)>& draw) {
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QRect area = bounds.toAlignedRect();
    QImage layer(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-area.left(), -area.top());
    draw(p);
    p.end();
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(area.topLeft(), layer);
    painter.restore();
}

void paintGlow(QPainter& painter, const QPainterPath& path, const QPen& pen, double radius) {
    // The stroke's coverage is drawn opaque and blurred alone (translucent wide strokes are what
    // the raster engine draws slowest), then laid in the pen's colour under the stroke.
    QPainterPathStroker stroker(pen);
    const QPainterPath stroke = stroker.createStroke(path);
    const QRectF b = stroke.boundingRect();
    paintShadow(painter, stroke, pen.color(), radius, {0, 0},
                QStringLiteral("glow%1,%2,%3,%4,%5")
                    .arg(b.x())
                    .arg(b.y())
                    .arg(path.currentPosition().x())
                    .arg(path.currentPosition().y())
                    .arg(pen.widthF()));
}

}  // namespace ondrel
