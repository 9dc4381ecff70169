#include "app/views/apps/strip_motion.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/views/kit/desk_strip.h"

namespace ondrel {

EdgeFade::EdgeFade(QWidget* widget, double trailing, double fraction, double endOpacity)
    : widget_(widget), trailing_(trailing), fraction_(fraction), endOpacity_(endOpacity) {}

double EdgeFade::fadeStart() const {
    const double width = widget_->width();
    return fraction_ > 0 ? width * fraction_ : std::max(0.0, width - trailing_);
}

double EdgeFade::alphaAt(double x) const {
    const double width = widget_->width();
    const double start = fadeStart();
    // Distance from the leading edge in the reading direction.
    const double along = widget_->isRightToLeft() ? width - x : x;
    if (along <= start || width <= start) return 1;
    const double t = std::clamp((along - start) / (width - start), 0.0, 1.0);
    return 1 + (endOpacity_ - 1) * t;
}

void EdgeFade::draw(QPainter* painter) {
    QPoint offset;
    QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    const QSizeF size = pixmap.deviceIndependentSize();
    const double width = size.width();
    const double start = fadeStart();
    const bool rtl = widget_->isRightToLeft();
    QLinearGradient ramp(rtl ? width - start : start, 0, rtl ? 0 : width, 0);
    ramp.setColorAt(0, QColor(0, 0, 0, 255));
    ramp.setColorAt(1, QColor::fromRgbF(0, 0, 0, float(endOpacity_)));
    QPainter mask(&pixmap);
    mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    // Only the ramp's columns change; they are filled in short pieces, which the raster engine
    // keeps on this thread (a tall fill goes to its thread pool at a cost above the drawing).
    const double from = rtl ? 0 : start;
    const double to = rtl ? width - start : width;
    constexpr int piece = 64;
    for (int y = 0; y < int(std::ceil(size.height())); y += piece)
        mask.fillRect(QRectF(from, y, to - from, piece), ramp);
    mask.end();
    painter->drawPixmap(offset, pixmap);
}

SurfaceFade::SurfaceFade(double fraction, double endOpacity, QWidget* content)
    : QWidget(content), fraction_(fraction), endOpacity_(endOpacity) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

double SurfaceFade::fadeStart() const {
    return row_.width() * fraction_;
}

void SurfaceFade::place(const QRect& row, bool rightToLeft) {
    row_ = row;
    rtl_ = rightToLeft;
    const int band = row.width() - int(std::floor(fadeStart()));
    setGeometry(rtl_ ? row.left() : row.right() + 1 - band, row.top(), band, row.height());
    update();
}

double SurfaceFade::alphaAt(double x) const {
    const double width = row_.width();
    const double start = fadeStart();
    const double along = rtl_ ? width - x : x;
    if (along <= start || width <= start) return 1;
    const double t = std::clamp((along - start) / (width - start), 0.0, 1.0);
    return 1 + (endOpacity_ - 1) * t;
}

void SurfaceFade::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal dpr = devicePixelRatioF();
    if (picture_.isNull() || pictureFor_ != geometry() || picture_.devicePixelRatio() != dpr) {
        picture_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(dpr);
        picture_.fill(Qt::transparent);
        QPainter layer(&picture_);
        layer.setRenderHint(QPainter::Antialiasing);
        // The card's surface where this band lies on it.
        const QWidget* content = parentWidget();
        paintDeskCardSurface(layer, QRectF(-x(), -y(), content->width(), content->height()));
        // Clear where the fade starts, 1 − endOpacity at the row's edge.
        const double start = fadeStart() - (row_.width() - width());
        QLinearGradient ramp(rtl_ ? width() - start : start, 0, rtl_ ? 0 : width(), 0);
        ramp.setColorAt(0, QColor(0, 0, 0, 0));
        ramp.setColorAt(1, QColor::fromRgbF(0, 0, 0, float(1 - endOpacity_)));
        layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        constexpr int piece = 64;  // short fills stay off the raster engine's thread pool
        for (int y = 0; y < height(); y += piece)
            layer.fillRect(QRectF(0, y, width(), piece), ramp);
        layer.end();
        pictureFor_ = geometry();
    }
    painter.drawImage(QPointF(0, 0), picture_);
}

void StripMotion::set(double presence, double slide, bool reduced) {
    const bool moved = slide != slide_ || reduced != reduced_;
    presence_ = presence;
    slide_ = slide;
    reduced_ = reduced;
    if (moved) updateBoundingRect();
    update();
}

double StripMotion::opacity() const {
    return std::clamp(presence_, 0.0, 1.0);
}

double StripMotion::scale() const {
    return reduced_ ? 1.0 : enterScale + (1 - enterScale) * presence_;
}

double StripMotion::drop() const {
    return reduced_ ? 0.0 : enterDrop * (1 - presence_);
}

QRectF StripMotion::boundingRectFor(const QRectF& rect) const {
    // Wherever the strip may be drawn on its way: beside its place by the slide, and as far down
    // as it drops.
    const QRectF moved = rect.translated(slide_, 0);
    return rect.united(moved).united(moved.translated(0, enterDrop)).adjusted(-1, -1, 1, 1);
}

void StripMotion::draw(QPainter* painter) {
    if (presence_ >= 1 && slide_ == 0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    const QRectF box(offset, pixmap.deviceIndependentSize());
    painter->save();
    painter->setOpacity(painter->opacity() * opacity());
    painter->translate(slide_, drop());
    const double s = scale();
    if (s != 1) {
        painter->translate(box.center());
        painter->scale(s, s);
        painter->translate(-box.center());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
    }
    painter->drawPixmap(box.topLeft(), pixmap);
    painter->restore();
}

}  // namespace ondrel
