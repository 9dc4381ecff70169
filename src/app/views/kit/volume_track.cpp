#include "app/views/kit/volume_track.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/views/kit/interaction.h"
#include "app/views/kit/slider_key.h"
#include "app/views/kit/wheel_hub.h"
#include "stagekit/face.h"
#include "uikit/blur.h"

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
    const double top = rect.top();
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

    painter.restore();
    if (look.bubble > 0)
        paintVolumeBubble(painter, QPointF(thumbX, rect.top() - bubbleRise + height), look.value,
                          look.bubble, theme);
}

void paintVolumeBubble(QPainter& painter, QPointF bottomCentre, double value, double shown,
                       const Theme& theme) {
    using namespace VolumeTrackGeometry;
    if (shown <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Grows from 0.9 about its bottom centre as it fades in.
    const double scale = 0.9 + 0.1 * shown;
    painter.setOpacity(shown);
    painter.translate(bottomCentre);
    painter.scale(scale, scale);
    const QRectF bubble(-bubbleWidth / 2, -height, bubbleWidth, height);
    QPainterPath capsule;
    capsule.addRoundedRect(bubble, height / 2, height / 2);
    const Palette& palette = theme.palette;
    const QColor shadow =
        palette.isPaper ? RGB{42, 32, 30}.color(0.28) : QColor::fromRgbF(0, 0, 0, 0.8f);
    paintShadow(painter, capsule, shadow, 14, {0, 9}, QStringLiteral("volumebubble"));
    painter.fillPath(capsule, palette.menu.color());
    painter.setFont(Face::system(11, Face::Weight::medium));
    painter.setPen(palette.ink.color());
    painter.drawText(bubble, Qt::AlignCenter, bubbleText(value));
    painter.restore();
}

namespace {

// The bubble over the window: room around it for its shadow, and no input.
class BubbleOverlay : public QWidget {
  public:
    static constexpr int room = 48;  // 3σ of the shadow, and its 9-px drop
    BubbleOverlay(VolumeTrack* track, const Theme& theme)
        : QWidget(track->window()), track_(track), theme_(theme) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        resize(int(VolumeTrackGeometry::bubbleWidth) + 2 * room,
               int(VolumeTrackGeometry::height) + 2 * room);
    }
    void follow() {
        if (track_ == nullptr) return;
        const QPoint anchor = track_->mapTo(window(), track_->bubbleAnchor().toPoint());
        move(anchor - QPoint(width() / 2, room + int(VolumeTrackGeometry::height)));
        raise();
        setVisible(track_->bubbleOpacity() > 0 && track_->isVisible());
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (track_ == nullptr) return;
        QPainter painter(this);
        paintVolumeBubble(painter, QPointF(width() / 2.0, room + VolumeTrackGeometry::height),
                          track_->value(), track_->bubbleOpacity(), theme_);
    }

  private:
    QPointer<VolumeTrack> track_;
    Theme theme_;
};

}  // namespace

VolumeTrack::VolumeTrack(QColor fill, const Theme& theme, double width, QWidget* parent)
    : QWidget(parent), fill_(fill), theme_(theme), width_(width), wheel_(new WheelCatcher(this)) {
    installKitAccessibility();
    setFixedSize(int(std::ceil(width + 16)), int(VolumeTrackGeometry::height));
    clickable(this);
    bubble_.setOnFrame([this] { syncOverlay(); });
    hideBubble_.setSingleShot(true);
    hideBubble_.setInterval(500);
    connect(&hideBubble_, &QTimer::timeout, this, [this] {
        dragging_ = false;
        bubble_.setTarget(0, 0.18);
    });
    setValue(0);
}

void VolumeTrack::setFill(QColor fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
}

VolumeTrack::~VolumeTrack() {
    delete overlay_.data();
}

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
    syncOverlay();  // the bubble stays over the thumb
}

void VolumeTrack::setPlayed(std::optional<double> played) {
    if (played && !played_) playedShown_.setTarget(*played, 0);  // a new line starts in place
    played_ = played;
    if (played) playedShown_.setTarget(*played);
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

QPointF VolumeTrack::bubbleAnchor() const {
    const double along = VolumeTrackGeometry::endInset + std::clamp(value_, 0.0, 1.0) * width_;
    const double x = layoutDirection() == Qt::RightToLeft ? width() - along : along;
    return QPointF(x, -VolumeTrackGeometry::bubbleRise + VolumeTrackGeometry::height);
}

void VolumeTrack::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    std::optional<double> played;
    if (played_) played = playedShown_.value();
    paintVolumeTrack(painter, rect(), width_, {value_, played, fill_, 0, rtl}, theme_);
}

// The bubble floats over the window, made when it first shows.
void VolumeTrack::syncOverlay() {
    if (bubble_.value() > 0 && overlay_ == nullptr && window() != this)
        overlay_ = new BubbleOverlay(this, theme_);
    if (overlay_ != nullptr) static_cast<BubbleOverlay*>(overlay_.data())->follow();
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
