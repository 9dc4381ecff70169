#include "app/views/kit/buttons.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/views/kit/interaction.h"
#include "stagekit/face.h"
#include "uikit/blur.h"

namespace ondrel {

void paintKnobToggle(QPainter& painter, const QRectF& rect, bool on, RGB accent, double knobAt) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = rect.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? accent.color() : QColor::fromRgbF(0.5f, 0.5f, 0.55f, 0.45f));
    painter.drawRoundedRect(rect, r, r);
    const double knob = rect.height() - 4;
    const QPointF centre(rect.left() + 2 + knob / 2 + (rect.width() - 4 - knob) * knobAt,
                         rect.center().y());
    QPainterPath disc;
    disc.addEllipse(centre, knob / 2, knob / 2);
    paintShadow(painter, disc, QColor::fromRgbF(0, 0, 0, 0.3f), 1.5, {0, 1},
                QStringLiteral("toggleknob"));
    painter.fillPath(disc, QColor(255, 255, 255));
    painter.restore();
}

KnobToggle::KnobToggle(RGB accent, QWidget* parent) : QAbstractButton(parent), accent_(accent) {
    setCheckable(true);
    setFixedSize(switchSize);
    clickable(this);
}

void KnobToggle::setAccent(RGB accent) {
    accent_ = accent;
    update();
}

void KnobToggle::checkStateSet() {
    knob_.setTarget(isChecked() ? 1.0 : 0.0);
}

void KnobToggle::nextCheckState() {
    QAbstractButton::nextCheckState();
    knob_.setTarget(isChecked() ? 1.0 : 0.0);
}

void KnobToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintKnobToggle(painter, QRectF(rect()), isChecked(), accent_, knob_.value());
}

CircleIconButton::CircleIconButton(double size, QColor base, QColor hover, const QString& help,
                                   Icon icon, QWidget* parent)
    : QAbstractButton(parent), icon_(std::move(icon)), fill_(new HoverFill(this, base, hover)) {
    setFixedSize(int(size), int(size));
    setToolTip(help);  // shown as given
    clickable(this);
}

QColor CircleIconButton::surface() const {
    return fill_->color();
}

bool CircleIconButton::hitButton(const QPoint& pos) const {
    const QPointF c = QRectF(rect()).center();
    return std::hypot(pos.x() + 0.5 - c.x(), pos.y() + 0.5 - c.y()) <= width() / 2.0;
}

void CircleIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_->color());
    painter.drawEllipse(QRectF(rect()));
    if (icon_) icon_(painter, QRectF(rect()));
}

GlassPill::GlassPill(const QString& title, QColor ink, QColor base, std::optional<QColor> hover,
                     double height, QWidget* parent)
    : QAbstractButton(parent), ink_(ink), fill_(new HoverFill(this, base, hover.value_or(base))) {
    setFont(Face::system(12.5, Face::Weight::medium));
    setFixedHeight(int(height));
    setTitle(title);
    clickable(this);
}

void GlassPill::setTitle(const QString& title) {
    setText(title);
    setFixedWidth(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(title) + 32)));
    update();
}

void GlassPill::setSurface(QColor base, std::optional<QColor> hover) {
    fill_->setColors(base, hover.value_or(base));
}

QColor GlassPill::surface() const {
    return fill_->color();
}

void GlassPill::setInk(QColor ink) {
    if (ink == ink_) return;
    ink_ = ink;
    update();
}

void GlassPill::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractButton::changeEvent(event);
}

void GlassPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pill that cannot be pressed now is drawn faint, surface and title alike, as the desktop
    // draws its disabled buttons.
    if (!isEnabled()) painter.setOpacity(disabledOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_->color());
    const double r = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), r, r);
    painter.setPen(ink_);
    painter.setFont(font());
    painter.drawText(QRectF(rect()).adjusted(16, 0, -16, 0), Qt::AlignCenter, text());
}

}  // namespace ondrel
