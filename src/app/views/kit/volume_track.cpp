#include "app/views/kit/volume_track.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/views/kit/blur.h"
#include "app/views/kit/interaction.h"
#include "app/views/kit/slider_key.h"
#include "app/views/kit/wheel_hub.h"
#include "stagekit/face.h"

namespace ondrel {

double VolumeTrackGeometry::playedLength(double width, double value, double played) {
    const double p = std::clamp(played, 0.0, 1.0), v = std::clamp(value, 0.0, 1.0);
    return std::max(std::min(width * p, width * v - 10) + 8, 0.0);
}

QString VolumeTrackGeometry::bubbleText(double value) {
    const long long percent = value >= 1 ? 100 : std::llround(std::max(value, 0.0) * 100);
    return QCoreApplication::translate("VolumeTrack", "%1%").arg(percent);
}

void paintVolumeTrack(QPainter& painter, const QRectF& rect, double width,
                      const VolumeTrackLook& look, const Theme& theme) {
    using namespace VolumeTrackGeometry;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double v = std::clamp(look.value, 0.0, 1.0);
    const double top = rect.top() + bubbleRoom;
    const double midY = top + height / 2;
    // Positions along the travel from the leading end, mirrored when reading right to left.
    auto x = [&](double along) {
        return look.rightToLeft ? rect.right() - along : rect.left() + along;
    };
    const Palette& palette = theme.palette;

    // Groove, and its filled part from the leading end to the thumb.
    const QRectF groove(rect.left() + 2, midY - 2, width + 12, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.ink.color(palette.isPaper ? 0.14 : 0.18));
    painter.drawRoundedRect(groove, 2, 2);
    QColor tint = look.fill;
    if (look.played) tint.setAlphaF(palette.isPaper ? 0.26f : 0.3f);
    const double thumbX = x(endInset + v * width);
    const QRectF filled = look.rightToLeft
                              ? QRectF(thumbX, midY - 2, rect.right() - 2 - thumbX, 4)
                              : QRectF(rect.left() + 2, midY - 2, thumbX - rect.left() - 2, 4);
    painter.setBrush(tint);
    painter.drawRoundedRect(filled, 2, 2);

    // The played line: never closer than 10 px to the thumb's centre.
    if (look.played) {
        const double length = playedLength(width, v, *look.played);
        if (length > 8) {
            const QRectF line = look.rightToLeft
                                    ? QRectF(rect.right() - length, midY - 2, length, 4)
                                    : QRectF(rect.left(), midY - 2, length, 4);
            painter.setBrush(look.fill);
            painter.drawRoundedRect(line, 2, 2);
        }
    }

    // Thumb.
    QPainterPath thumb;
    thumb.addEllipse(QPointF(thumbX, midY), 7, 7);
    paintShadow(painter, thumb, QColor::fromRgbF(0, 0, 0, 0.35f), 1.5, {0, 0.5},
                QStringLiteral("volumethumb"));
    painter.setBrush(QColor(250, 250, 250));
    painter.drawPath(thumb);

    if (look.bubble > 0) {
        // Grows from 0.9 about its bottom centre as it fades in.
        const double scale = 0.9 + 0.1 * look.bubble;
        painter.setOpacity(look.bubble);
        painter.translate(thumbX, rect.top() + height);
        painter.scale(scale, scale);
        painter.translate(-thumbX, -(rect.top() + height));
        const QRectF bubble(thumbX - bubbleWidth / 2, rect.top(), bubbleWidth, height);
        QPainterPath capsule;
        capsule.addRoundedRect(bubble, height / 2, height / 2);
        const QColor shadow =
            palette.isPaper ? RGB{42, 32, 30}.color(0.28) : QColor::fromRgbF(0, 0, 0, 0.8f);
        paintShadow(painter, capsule, shadow, 14, {0, 9}, QStringLiteral("volumebubble"));
        painter.fillPath(capsule, palette.menu.color());
        painter.setFont(Face::system(11, Face::Weight::medium));
        painter.setPen(palette.ink.color());
        painter.drawText(bubble, Qt::AlignCenter, bubbleText(look.value));
    }
    painter.restore();
}

VolumeTrack::VolumeTrack(QColor fill, const Theme& theme, double width, QWidget* parent)
    : QWidget(parent), fill_(fill), theme_(theme), width_(width), wheel_(new WheelCatcher(this)) {
    installKitAccessibility();
    setFixedSize(int(std::ceil(width + 16)),
                 int(VolumeTrackGeometry::bubbleRoom + VolumeTrackGeometry::height));
    clickable(this);
    hideBubble_.setSingleShot(true);
    hideBubble_.setInterval(500);
    connect(&hideBubble_, &QTimer::timeout, this, [this] {
        dragging_ = false;
        bubble_.setTarget(0, 0.18);
    });
    setValue(0);
}

VolumeTrack::~VolumeTrack() = default;

void VolumeTrack::setValue(double value) {
    value_ = value;
    wheel_->setControl({std::clamp(value, 0.0, 1.0),
                        0,
                        1,
                        0.02,
                        std::nullopt,
                        false,
                        [this](double v) {
                            ask(v);
                            showBubble();
                            releaseBubble();
                        },
                        {}});
    update();
}

void VolumeTrack::setPlayed(std::optional<double> played) {
    played_ = played;
    update();
}

void VolumeTrack::setOnMute(std::function<void()> onMute) {
    onMute_ = std::move(onMute);
    setFocusPolicy(onMute_ ? Qt::StrongFocus : Qt::NoFocus);
}

void VolumeTrack::ask(double value) {
    if (change_) change_(value);
}

void VolumeTrack::showBubble() {
    hideBubble_.stop();
    dragging_ = true;
    bubble_.setTarget(1, 0.12);
}

void VolumeTrack::releaseBubble() {
    hideBubble_.start();
}

void VolumeTrack::increment() {
    ask(SliderKeys::step(SliderKey::up, value_, false));
}

void VolumeTrack::decrement() {
    ask(SliderKeys::step(SliderKey::down, value_, false));
}

double VolumeTrack::valueAt(double x) const {
    const double along = layoutDirection() == Qt::RightToLeft ? width() - x : x;
    return std::clamp((along - VolumeTrackGeometry::endInset) / width_, 0.0, 1.0);
}

void VolumeTrack::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintVolumeTrack(
        painter, rect(), width_,
        {value_, played_, fill_, bubble_.value(), layoutDirection() == Qt::RightToLeft}, theme_);
}

void VolumeTrack::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    showBubble();
    ask(valueAt(event->position().x()));
}

void VolumeTrack::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_) ask(valueAt(event->position().x()));
}

void VolumeTrack::mouseReleaseEvent(QMouseEvent*) {
    if (!pressed_) return;
    pressed_ = false;
    releaseBubble();
}

void VolumeTrack::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers();
    if (!onMute_ || (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->text().toLower() == QLatin1String("m")) {
        onMute_();
        return;
    }
    const auto key = SliderKeys::fromKey(event->key(), layoutDirection() == Qt::RightToLeft);
    if (!key) {
        QWidget::keyPressEvent(event);
        return;
    }
    ask(SliderKeys::step(*key, value_, mods.testFlag(Qt::ShiftModifier)));
    showBubble();
    releaseBubble();
}

}  // namespace ondrel
