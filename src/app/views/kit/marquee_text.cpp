#include "app/views/kit/marquee_text.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

namespace ondrel {

double Marquee::offset(double distance, double elapsed) {
    if (distance <= 0 || elapsed <= 0) return 0;
    const double slide = distance / speed;
    const double period = firstDelay + slide + restAtEnd + slide + restAtStart;
    const double t = std::fmod(elapsed, period);
    if (t < firstDelay) return 0;
    if (t < firstDelay + slide) return (t - firstDelay) * speed;
    if (t < firstDelay + slide + restAtEnd) return distance;
    if (t < firstDelay + 2 * slide + restAtEnd)
        return distance - (t - firstDelay - slide - restAtEnd) * speed;
    return 0;
}

MarqueeText::MarqueeText(const QString& text, const QFont& font, double tracking,
                         const QColor& color, bool stretches, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), color_(color), stretches_(stretches) {
    font_.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(stretches ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    back_ = Fade{0, 0, 0, 0, 0, false};
    measure();
}

MarqueeText::~MarqueeText() {
    FrameClock::shared().unsubscribe(this);
}

void MarqueeText::measure() {
    textWidth_ = QFontMetricsF(font_).horizontalAdvance(text_);
    setMinimumWidth(0);
    if (!stretches_ && textWidth_ > 0) setMaximumWidth(int(std::ceil(textWidth_)));
    setFixedHeight(int(std::ceil(QFontMetricsF(font_).height())));
    updateGeometry();
    update();
}

QSize MarqueeText::sizeHint() const {
    return QSize(stretches_ ? 0 : int(std::ceil(textWidth_)),
                 int(std::ceil(QFontMetricsF(font_).height())));
}

void MarqueeText::setText(const QString& text) {
    if (text == text_) return;
    stop();  // a new text does not scroll until the pointer comes back
    text_ = text;
    measure();
}

double MarqueeText::offset() const {
    const double now = FrameClock::shared().now();
    if (runStart_) return std::min(Marquee::offset(runDistance_, now - *runStart_), runDistance_);
    return back_.at(now);
}

void MarqueeText::start() {
    if (overflow() <= 1) return;
    runStart_ = FrameClock::shared().now();
    runDistance_ = std::max(overflow(), 0.0);
    follow();
}

void MarqueeText::stop() {
    const double now = FrameClock::shared().now();
    const double from = offset();
    runStart_.reset();
    back_ = Fade{from, 0, now, 0, Motion::animationsOn() ? 0.25 : 0.0, false};
    follow();
    update();
}

// Frames are needed while a run is on or the text eases back.
void MarqueeText::follow() {
    FrameClock& clock = FrameClock::shared();
    if (!runStart_ && back_.done(clock.now())) {
        clock.unsubscribe(this);
        return;
    }
    if (clock.subscribed(this)) return;
    clock.subscribe(this, [this](double) {
        update();
        follow();
    });
}

void MarqueeText::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void MarqueeText::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    if (hovering)
        start();
    else
        stop();
}

void MarqueeText::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void MarqueeText::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

void MarqueeText::resizeEvent(QResizeEvent*) {
    update();
}

void MarqueeText::paintEvent(QPaintEvent*) {
    QImage layer(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(devicePixelRatioF());
    layer.fill(Qt::transparent);
    const double shift = offset();
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font_);
        p.setPen(color_);
        // The text starts at the leading edge and slides toward it: mirrored right to left.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const double x = rtl ? width() - textWidth_ + shift : -shift;
        p.drawText(QPointF(x, QFontMetricsF(font_).ascent()), text_);
        // The fade: hidden text at either end fades out.
        const double over = overflow();
        const double distance = std::max(over, 0.0);
        QLinearGradient mask =
            rtl ? QLinearGradient(width(), 0, 0, 0) : QLinearGradient(0, 0, width(), 0);
        mask.setColorAt(0, shift > 1 ? Qt::transparent : Qt::black);
        mask.setColorAt(over > 1 ? 0.06 : 0.0, Qt::black);
        mask.setColorAt(over > 1 ? 0.92 : 1.0, Qt::black);
        mask.setColorAt(1, distance - shift > 1 ? Qt::transparent : Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(layer.rect(), mask);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, layer);
}

}  // namespace ondrel
