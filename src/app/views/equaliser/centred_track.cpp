#include "app/views/equaliser/centred_track.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/views/kit/interaction.h"
#include "uikit/blur.h"

namespace ondrel {

namespace {

constexpr double kTrackHeight = 6;
constexpr double kKnob = 16;

double position(double value, ClosedRange range) {
    return (range.clamp(value) - range.lower) / (range.upper - range.lower);
}

}  // namespace

double centredTrackValue(double x, double width, ClosedRange range) {
    const double p = std::clamp((x - CentredTrack::padding) / std::max(width, 1.0), 0.0, 1.0);
    const double v = range.lower + (range.upper - range.lower) * p;
    return std::abs(v) < 0.8 ? 0.0 : std::round(v);
}

void paintCentredTrack(QPainter& painter, const QRectF& rect, const CentredTrackLook& look,
                       const Theme& theme) {
    const Palette& p = theme.palette;
    const double t = position(look.value, look.range);
    const double left = rect.left() + CentredTrack::padding;
    const double mid = rect.center().y();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double r = kTrackHeight / 2;
    painter.setBrush(p.ink.color(p.isPaper ? 0.075 : 0.09));
    painter.drawRoundedRect(QRectF(left, mid - r, look.width, kTrackHeight), r, r);
    const double fillWidth = look.width * std::abs(t - 0.5);
    if (fillWidth > 0) {
        painter.setBrush(look.fill);
        painter.drawRoundedRect(
            QRectF(left + look.width * std::min(t, 0.5), mid - r, fillWidth, kTrackHeight), r, r);
    }
    QPainterPath knob;
    knob.addEllipse(QPointF(left + look.width * t, mid), kKnob / 2, kKnob / 2);
    if (p.isPaper) {
        paintShadow(painter, knob, RGB{42, 32, 30}.color(0.3), 2, {0, 1},
                    QStringLiteral("trackknob-paper"));
    } else {
        paintShadow(painter, knob, QColor::fromRgbF(0, 0, 0, 0.5f), 3, {0, 1},
                    QStringLiteral("trackknob-dark"));
    }
    painter.fillPath(knob, p.isPaper ? QColor(Qt::white) : p.ink.color());
    painter.restore();
}

CentredTrack::CentredTrack(double width, ClosedRange range, QColor fill, const Theme& theme,
                           QWidget* parent)
    : QWidget(parent), width_(width), range_(range), fill_(fill), theme_(theme) {
    setFixedSize(int(width + 2 * padding), height);
    setLayoutDirection(Qt::LeftToRight);
    clickable(this);
}

void CentredTrack::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    update();
}

QRectF CentredTrack::fillRect() const {
    const double t = position(value_, range_);
    return {padding + width_ * std::min(t, 0.5), (height - kTrackHeight) / 2,
            width_ * std::abs(t - 0.5), kTrackHeight};
}

void CentredTrack::moveTo(double x) {
    if (write_) write_(centredTrackValue(x, width_, range_));
}

void CentredTrack::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) moveTo(event->position().x());
}

void CentredTrack::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) moveTo(event->position().x());
}

void CentredTrack::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && write_) write_(0);
}

void CentredTrack::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCentredTrack(painter, QRectF(rect()), {value_, range_, fill_, width_}, theme_);
}

}  // namespace ondrel
