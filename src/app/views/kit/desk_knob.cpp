#include "app/views/kit/desk_knob.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "app/views/kit/wheel_hub.h"
#include "uikit/blur.h"

namespace ondrel {

namespace {

const RGB deskInk{246, 246, 248};
const RGB deskAccent{120, 204, 180};

// The arc from the lower left clockwise over the top, `portion` of 270°.
void strokeArc(QPainter& painter, const QRectF& circle, double portion, const QPen& pen) {
    QPainterPath arc;
    arc.arcMoveTo(circle, 225);
    arc.arcTo(circle, 225, -KnobGeometry::sweepDegrees * portion);
    painter.strokePath(arc, pen);
}

}  // namespace

double KnobGeometry::fraction(double value, double span) {
    if (!(span > 0)) return 0;
    return std::clamp(value / span, 0.0, 1.0);
}

double KnobGeometry::pointerAngle(double f) {
    return -135 + 270 * f;
}

void paintDeskKnob(QPainter& painter, const QRectF& square, const KnobLook& look) {
    using namespace KnobGeometry;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = square.center();
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre);
    const double size = square.width();
    const double f = fraction(look.value, look.span);
    const double r = size / 2 - faceInset;
    const double margin = 8;  // room for the face's shadow and the focus ring
    const QRectF outer = square.adjusted(-margin, -margin, margin, margin);

    // The track and the face are the same at every value: drawn once per size.
    paintCachedLayer(
        painter, outer.topLeft(), outer.size(), QStringLiteral("knobbase%1").arg(size),
        [size, r, margin](QPainter& p) {
            const QRectF sq(margin, margin, size, size);
            const QRectF circle = sq.adjusted(trackInset, trackInset, -trackInset, -trackInset);
            p.setOpacity(0.36);
            strokeArc(
                p, circle, 1.0,
                QPen(deskInk.color(), trackWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
            p.setOpacity(1);
            const QRectF face(sq.center().x() - r, sq.center().y() - r, 2 * r, 2 * r);
            QPainterPath faceShape;
            faceShape.addEllipse(face);
            paintShadow(p, faceShape, QColor::fromRgbF(0, 0, 0, 0.5f), 2, {0, 1.5},
                        QStringLiteral("knobface"));
            QRadialGradient gradient(face.left() + 0.36 * face.width(),
                                     face.top() + 0.3 * face.height(), 1.56 * r);
            gradient.setColorAt(0, RGB{112, 114, 121}.color());
            gradient.setColorAt(0.5, RGB{58, 59, 65}.color());
            gradient.setColorAt(1, RGB{23, 24, 27}.color());
            p.setPen(Qt::NoPen);
            p.setBrush(gradient);
            p.drawEllipse(face);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.18f), 0.75));
            p.drawEllipse(face.adjusted(0.375, 0.375, -0.375, -0.375));
        });

    // The lit arc over the track, under the face's edge.
    const QRectF circle = square.adjusted(trackInset, trackInset, -trackInset, -trackInset);
    if (f > 0.002) {
        auto arcPen = [](const QColor& c) {
            return QPen(c, trackWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        };
        if (look.dim) {
            paintTranslucent(painter, square, 0.6, [&](QPainter& p) {
                strokeArc(p, circle, f, arcPen(deskInk.color()));
            });
        } else {
            QPainterPath arc;
            arc.arcMoveTo(circle, 225);
            arc.arcTo(circle, 225, -sweepDegrees * f);
            paintGlow(painter, arc, arcPen(look.color.color(0.9)), 2.0);
            strokeArc(painter, circle, f, arcPen(look.color.color()));
        }
    }

    // Pointer from 0.28 R to 0.90 R above the centre, turned by the angle.
    auto pointer = [&](QPainter& p) {
        p.save();
        p.translate(centre);
        p.rotate(pointerAngle(f));
        p.setPen(Qt::NoPen);
        p.setBrush(deskInk.color());
        const double length = 0.62 * r;
        p.drawRoundedRect(QRectF(-1, -0.59 * r - length / 2, 2, length), 1, 1);
        p.restore();
    };
    if (look.dim)
        paintTranslucent(painter, square, 0.45, pointer);
    else
        pointer(painter);

    if (look.focused) {
        paintCachedLayer(painter, outer.topLeft(), outer.size(),
                         QStringLiteral("knobfocus%1").arg(size), [size, margin](QPainter& p) {
                             const QRectF ring(margin - focusOutset, margin - focusOutset,
                                               size + 2 * focusOutset, size + 2 * focusOutset);
                             p.setBrush(Qt::NoBrush);
                             p.setPen(QPen(deskAccent.color(0.8), 1.5));
                             p.drawEllipse(ring.adjusted(0.75, 0.75, -0.75, -0.75));
                         });
    }
    painter.restore();
}

DeskKnob::DeskKnob(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), wheel_(new WheelCatcher(this)) {
    installKitAccessibility();
    const int side = int(std::ceil(options_.size + 2 * (KnobGeometry::focusOutset + 1)));
    setFixedSize(side, side);
    setFocusPolicy(Qt::TabFocus);  // keyboard navigation focuses it; a click does not
    setCursor(Qt::SizeVerCursor);
    setAccessibleName(options_.label);
    // The knob always turns clockwise for larger values, whatever the reading direction.
    setLayoutDirection(Qt::LeftToRight);
    shown_.reset(0);
    scale_.reset(1);
    syncWheel();
}

DeskKnob::~DeskKnob() {
    FrameClock::shared().unsubscribe(this);
}

QRectF DeskKnob::square() const {
    const double s = options_.size;
    return QRectF((width() - s) / 2, (height() - s) / 2, s, s);
}

void DeskKnob::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    shown_.setTarget(value);
    if (start_ || !Motion::animationsOn()) shown_.reset(value);  // no animation during a drag
    syncWheel();
    animate();
    update();
}

void DeskKnob::setDim(bool dim) {
    if (dim == dim_) return;
    dim_ = dim;
    update();
}

void DeskKnob::setRange(double span, double lower, double upper) {
    if (span == options_.span && lower == options_.lower && upper == options_.upper) return;
    options_.span = span;
    options_.lower = lower;
    options_.upper = upper;
    syncWheel();
    update();
}

void DeskKnob::syncWheel() {
    wheel_->setControl({value_, options_.lower, options_.upper, 1, 10, true,
                        [this](double v) {
                            if (options_.change) options_.change(v);
                        },
                        [this] {
                            if (options_.end) options_.end();
                        }});
}

void DeskKnob::animate() {
    if (!Motion::animationsOn()) {
        shown_.reset(shown_.target());
        scale_.reset(scale_.target());
        FrameClock::shared().unsubscribe(this);
        return;
    }
    if (FrameClock::shared().subscribed(this)) return;
    double last = FrameClock::shared().now();
    FrameClock::shared().subscribe(this, [this, last](double now) mutable {
        shown_.step(now - last);
        scale_.step(now - last);
        last = now;
        update();
        if (shown_.settled() && scale_.settled()) FrameClock::shared().unsubscribe(this);
    });
}

QString DeskKnob::spokenValue() const {
    return options_.spokenValue ? options_.spokenValue(value_) : QString::number(value_);
}

QStringList DeskKnob::namedActions() const {
    return {QCoreApplication::translate("DeskKnob", "Reset")};
}

void DeskKnob::runNamedAction(const QString& name) {
    if (name == QCoreApplication::translate("DeskKnob", "Reset") && options_.reset)
        options_.reset();
}

void DeskKnob::adjust(double delta) {
    report(std::clamp(value_ + delta, options_.lower, options_.upper));
    if (options_.end) options_.end();
}

void DeskKnob::report(double wanted) {
    if (options_.change) options_.change(wanted);
}

bool DeskKnob::hitButton(QPoint point) const {
    const QRectF s = square();
    return std::hypot(point.x() - s.center().x(), point.y() - s.center().y()) <= s.width() / 2;
}

void DeskKnob::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    KnobLook look{shown_.value(), options_.span, options_.color, dim_, hasFocus(), scale_.value()};
    if (!Motion::animationsOn()) look.value = value_;
    const QRectF at = square();
    picture_.paint(
        painter, size(),
        pictureKey(look.value, look.span, look.color, look.dim, look.focused, look.scale),
        [&](QPainter& p) { paintDeskKnob(p, at, look); });
}

void DeskKnob::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !hitButton(event->position().toPoint())) {
        event->ignore();
        return;
    }
    pressAt_ = event->position();
}

void DeskKnob::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_) return;
    const QPointF moved = event->position() - *pressAt_;
    if (!start_) {
        if (std::hypot(moved.x(), moved.y()) < 1) return;  // a drag starts after one pixel
        start_ = value_;
        turned_ = 0;
        lastTravel_ = 0;
        scale_.setTarget(KnobGeometry::dragScale);
        animate();
    }
    const double travel = -moved.y();  // moving up is positive
    const double rate = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    turned_ += rate * (travel - lastTravel_);
    lastTravel_ = travel;
    const double wanted =
        std::min(std::max(std::round(*start_ + turned_), options_.lower), options_.upper);
    if (wanted != value_) report(wanted);
}

void DeskKnob::mouseReleaseEvent(QMouseEvent*) {
    pressAt_.reset();
    if (!start_) return;
    start_.reset();
    scale_.setTarget(1);
    animate();
    update();
    if (options_.end) options_.end();
}

void DeskKnob::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && hitButton(event->position().toPoint()) &&
        options_.reset)
        options_.reset();
}

void DeskKnob::keyPressEvent(QKeyEvent* event) {
    const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Right:
            adjust(step);
            break;  // not swapped for right to left
        case Qt::Key_Down:
        case Qt::Key_Left:
            adjust(-step);
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

void DeskKnob::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void DeskKnob::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace ondrel
