#include "app/views/kit/status_glyph.h"

#include <QPainter>
#include <QTransform>
#include <map>

#include "app/views/kit/svg_path_parser.h"

namespace ondrel::StatusGlyphImage {

namespace {

bool attention(StatusGlyph glyph) {
    return glyph == StatusGlyph::attentionSending || glyph == StatusGlyph::attentionIdle;
}

bool sending(StatusGlyph glyph) {
    return glyph == StatusGlyph::sending || glyph == StatusGlyph::attentionSending;
}

}  // namespace

QPainterPath path(StatusGlyph glyph, double size) {
    QPainterPath art;
    art.setFillRule(Qt::WindingFill);
    art.addPath(SVGPathParser(StatusGlyphArt::upperRing).path());
    art.addPath(SVGPathParser(StatusGlyphArt::lowerRing).path());
    if (sending(glyph))
        art.addPath(SVGPathParser(StatusGlyphArt::wave).path());
    else
        art.addRoundedRect(QRectF(88, 439.5, 703, 34.5), 17.25, 17.25);
    // The box's centre to the image's centre, its height to 94 % of the image.
    const double k = 0.94 * size / 710;
    QTransform t;
    t.translate(size / 2, size / 2);
    t.scale(k, k);
    t.translate(-443, -442);
    QPainterPath mapped = t.map(art);
    mapped.setFillRule(Qt::WindingFill);
    return mapped;
}

QImage make(StatusGlyph glyph, double size, double devicePixelRatio) {
    const int side = int(std::ceil(size * devicePixelRatio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double u = size / 20;
    const QPointF dot(17 * u, 3.4 * u);
    if (attention(glyph)) {
        // Nothing is drawn near the attention dot.
        QPainterPath clip;
        clip.setFillRule(Qt::OddEvenFill);
        clip.addRect(QRectF(0, 0, size, size));
        clip.addEllipse(dot, 2.2 * u + 1.4 * u, 2.2 * u + 1.4 * u);
        painter.setClipPath(clip);
    }
    painter.setPen(QPen(Qt::black, 0.45, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::black);
    painter.drawPath(path(glyph, size));
    if (attention(glyph)) {
        painter.setClipping(false);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(dot, 2.2 * u, 2.2 * u);
    }
    return image;
}

const QImage& cached(StatusGlyph glyph) {
    static std::map<StatusGlyph, QImage> cache;
    auto found = cache.find(glyph);
    if (found == cache.end()) found = cache.emplace(glyph, make(glyph, 18)).first;
    return found->second;
}

}  // namespace ondrel::StatusGlyphImage
