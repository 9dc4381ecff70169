#include "app/views/kit/desk_fader.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/views/kit/desk_texts.h"
#include "app/views/kit/slider_key.h"
#include "app/views/kit/wheel_hub.h"
#include "stagekit/face.h"
#include "uikit/blur.h"

namespace ondrel {

namespace {
const RGB deskInk{246, 246, 248};
const RGB deskAccent{120, 204, 180};
}  // namespace

double FaderGeometry::travel(double height) {
    return std::max(height - 2 * pad, 1.0);
}

double FaderGeometry::capY(double value, double height) {
    return pad + travel(height) * (1 - value);
}

void paintDeskScale(QPainter& painter, const QRectF& rect, double pad) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(Face::systemMono(7, Face::Weight::medium));
    const double h = rect.height();
    for (int i = 0; i <= 20; ++i) {
        const double y = rect.top() + pad + (h - 2 * pad) * (1 - i / 20.0);
        const bool even = i % 2 == 0;
        painter.fillRect(QRectF(rect.left() + (even ? 14 : 16), y - 0.5, even ? 8 : 5, 1),
                         deskInk.color(even ? 0.24 : 0.12));
        if (i % 4 == 0) {
            painter.setPen(deskInk.color(0.38));
            // Trailing edge's middle at (12, y).
            painter.drawText(QRectF(rect.left(), y - 6, 12, 12), Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(i / 2));
        }
    }
    painter.restore();
}

void paintDeskCap(QPainter& painter, QPointF centre, RGB color, bool lit, double scale) {
    using namespace FaderGeometry;
    // The cap looks the same wherever it stands: drawn once per colour, light and size.
    const double margin = 24;  // its shadow: σ 6, 5 px down
    const QSizeF box(capWidth + 2 * margin, capHeight + 2 * margin);
    const QString key = QStringLiteral("deskcap%1,%2,%3,%4,%5")
                            .arg(color.r)
                            .arg(color.g)
                            .arg(color.b)
                            .arg(lit)
                            .arg(scale);
    painter.save();
    painter.translate(centre);
    painter.scale(scale, scale);
    paintCachedLayer(
        painter, QPointF(-box.width() / 2, -box.height() / 2), box, key, [&](QPainter& p) {
            p.translate(box.width() / 2, box.height() / 2);
            const QRectF cap(-capWidth / 2, -capHeight / 2, capWidth, capHeight);
            QPainterPath shape;
            shape.addRoundedRect(cap, 5, 5);
            paintShadow(p, shape, QColor::fromRgbF(0, 0, 0, 0.65f), 6, {0, 5},
                        QStringLiteral("deskcap"));
            QLinearGradient body(cap.topLeft(), cap.bottomLeft());
            body.setColorAt(0, RGB{106, 108, 116}.color());
            body.setColorAt(0.44, RGB{68, 69, 76}.color());
            body.setColorAt(0.56, RGB{38, 39, 44}.color());
            body.setColorAt(1, RGB{60, 61, 68}.color());
            p.fillPath(shape, body);
            p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 0.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(cap.adjusted(0.25, 0.25, -0.25, -0.25), 4.75, 4.75);
            QPainterPath line;
            line.addRoundedRect(QRectF(cap.left() + 5, -1, capWidth - 10, 2), 1, 1);
            if (lit) paintShadow(p, line, color.color(1.0), 1.5, {0, 0}, QStringLiteral("capline"));
            p.fillPath(line, lit ? color.color(1.0) : deskInk.color(0.28));
        });
    painter.restore();
}

DeskFader::DeskFader(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), wheel_(new WheelCatcher(this)) {
    installKitAccessibility();
    holds_.resize(options_.meters.size());
    levels_.assign(options_.meters.size(), 0.0);
    shown_.resize(options_.meters.size());
    setFixedWidth(int(std::ceil(options_.width)));
    setMinimumHeight(60);
    setFocusPolicy(Qt::TabFocus);  // keyboard navigation focuses it; a click does not
    setCursor(Qt::SizeVerCursor);
    setAccessibleName(options_.label);
    setLayoutDirection(Qt::LeftToRight);  // scale left, meters right in every language
    held_.reset(1);
    capMove_ = Fade{0, 0, 0, 0, 0, false};
    syncWheel();
}

DeskFader::~DeskFader() {
    FrameClock::shared().unsubscribe(this);
}

void DeskFader::setValue(double value) {
    if (value == value_) return;
    const double now = FrameClock::shared().now();
    const bool animated = Motion::animationsOn() && !grab_;
    capMove_ = Fade{capMove_.at(now), value, now, 0, animated ? 0.14 : 0, false};
    value_ = value;
    syncWheel();
    syncClock();
    update();
}

void DeskFader::setColor(RGB color) {
    if (options_.color == color) return;
    options_.color = color;
    update();
}

void DeskFader::setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    update();
}

void DeskFader::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    if (!running) {
        // A still meter shows nothing lit and holds no peak; the next start begins afresh.
        std::fill(holds_.begin(), holds_.end(), PeakHold{});
        std::fill(levels_.begin(), levels_.end(), 0.0);
        std::fill(shown_.begin(), shown_.end(), DeskMeter::Shown{});
    }
    syncClock();
    update();
}

QRect DeskFader::meterRect(size_t index) const {
    using namespace FaderGeometry;
    const double x = meterX + meterPitch * double(index) - meterWidth / 2;
    return QRectF(x, 0, meterWidth, height()).toAlignedRect();
}

// The blocks of meter `index` that look different between two frames.
QRect DeskFader::changedBlocks(size_t index, DeskMeter::Shown before,
                               DeskMeter::Shown after) const {
    const double H = FaderGeometry::travel(height());
    const auto blocks = DeskMeter::segments(H, FaderGeometry::meterWidth, 0, 0, {});
    if (blocks.empty()) return {};
    int low = std::min(before.lit, after.lit), high = std::max(before.lit, after.lit) - 1;
    for (int peak : {before.peak, after.peak}) {
        if (peak < 0) continue;
        low = std::min(low, peak);
        high = std::max(high, peak);
    }
    // What was shown may come from a taller meter (the fader shrank since): keep to the blocks
    // there are now; the resize itself repaints the rest.
    low = std::max(low, 0);
    high = std::min(high, int(blocks.size()) - 1);
    if (high < low) return {};
    const QRect column = meterRect(index);
    const double top = height() / 2.0 - H / 2;
    const QRectF span(column.left(), top + blocks[size_t(high)].rect.top() - 1, column.width(),
                      blocks[size_t(low)].rect.bottom() - blocks[size_t(high)].rect.top() + 2);
    return span.toAlignedRect();
}

// One frame: the meters read their levels; only what shows differently is drawn again.
void DeskFader::tick(double now) {
    const double h = FaderGeometry::travel(height());
    if (running_) {
        for (size_t i = 0; i < options_.meters.size(); ++i) {
            const double level = options_.meters[i] ? options_.meters[i](now) : 0;
            levels_[i] = DeskMeter::advance(holds_[i], level, now);
            const DeskMeter::Shown shown = DeskMeter::shown(h, levels_[i], holds_[i].value);
            if (shown != shown_[i]) {
                update(changedBlocks(i, shown_[i], shown));
                shown_[i] = shown;
            }
        }
    }
}

void DeskFader::syncWheel() {
    wheel_->setControl({value_,
                        0,
                        1,
                        0.02,
                        std::nullopt,
                        false,
                        [this](double v) {
                            if (options_.change) options_.change(v);
                        },
                        {}});
}

// The frame clock runs for this fader while its meters animate or its cap or size moves.
void DeskFader::syncClock() {
    FrameClock& clock = FrameClock::shared();
    const double now = clock.now();
    const bool moving = Motion::animationsOn() && (!capMove_.done(now) || !held_.settled());
    const bool wanted = isVisible() && ((running_ && !options_.meters.empty()) || moving);
    if (!wanted) {
        clock.unsubscribe(this);
        return;
    }
    if (clock.subscribed(this)) return;
    double last = now;
    clock.subscribe(
        this,
        [this, last](double t) mutable {
            const bool moving = Motion::animationsOn() && (!capMove_.done(t) || !held_.settled());
            held_.step(t - last);
            last = t;
            tick(t);
            if (moving) update();
            syncClock();
        },
        this);
}

QString DeskFader::spokenValue() const {
    return Desk::spokenDb(value_);
}

void DeskFader::increment() {
    if (options_.change) options_.change(std::clamp(value_ + 0.05, 0.0, 1.0));
}

void DeskFader::decrement() {
    if (options_.change) options_.change(std::clamp(value_ - 0.05, 0.0, 1.0));
}

const QPixmap& DeskFader::staticLayers() {
    using namespace FaderGeometry;
    const qreal dpr = devicePixelRatioF();
    if (staticFor_ == size() && staticFocused_ == hasFocus() && !static_.isNull() &&
        static_.devicePixelRatio() == dpr)
        return static_;
    staticFor_ = size();
    staticFocused_ = hasFocus();
    static_ = QPixmap(size() * dpr);
    static_.setDevicePixelRatio(dpr);
    static_.fill(Qt::transparent);
    QPainter painter(&static_);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    const double H = travel(h);
    paintDeskScale(painter, QRectF(0, 0, scaleWidth, h), pad);
    const QRectF groove(grooveX - grooveWidth / 2, h / 2 - H / 2, grooveWidth, H);
    painter.setPen(Qt::NoPen);
    painter.setBrush(RGB{4, 4, 5}.color());
    painter.drawRoundedRect(groove, 2, 2);
    painter.setBrush(Qt::NoBrush);
    if (staticFocused_) {
        painter.setPen(QPen(deskAccent.color(0.8), 1));
        painter.drawRoundedRect(groove.adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
    } else {
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.08f), 0.5));
        painter.drawRoundedRect(groove.adjusted(0.25, 0.25, -0.25, -0.25), 1.75, 1.75);
    }
    return static_;
}

void DeskFader::paintEvent(QPaintEvent* event) {
    using namespace FaderGeometry;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    const double H = travel(h);
    const double shown = Motion::animationsOn() ? capMove_.at(FrameClock::shared().now()) : value_;
    const QPointF cap(grooveX, capY(shown, h));
    const double scale = Motion::animationsOn() ? held_.value() : (grab_ ? 1.06 : 1.0);
    if (options_.meters.empty()) {
        // Without meters the fader changes only when its cap moves or lights: one picture.
        picture_.paint(painter, size(), pictureKey(cap, options_.color, lit_, scale, hasFocus()),
                       [&](QPainter& p) {
                           p.drawPixmap(0, 0, staticLayers());
                           paintDeskCap(p, cap, options_.color, lit_, scale);
                       });
        return;
    }
    painter.drawPixmap(0, 0, staticLayers());
    for (size_t i = 0; i < options_.meters.size(); ++i) {
        if (!event->rect().intersects(meterRect(i))) continue;
        const QRectF meter(meterX + meterPitch * double(i) - meterWidth / 2, h / 2 - H / 2,
                           meterWidth, H);
        DeskMeter::paintLevels(painter, meter, levels_[i], holds_[i].value, deskAccent, meterWidth);
    }
    paintDeskCap(painter, cap, options_.color, lit_, scale);
}

void DeskFader::drag(QPointF at, bool moved) {
    using namespace FaderGeometry;
    const double h = height();
    if (!grab_) {
        const double d = pressAt_->y() - capY(value_, h);
        grab_ = std::fabs(d) <= grabReach ? -d : 0.0;
        held_.setTarget(1.06);
        syncClock();
        update();
    }
    // Pressing the cap without moving does not move it.
    if (!moved && std::fabs(pressAt_->y() - capY(value_, h)) <= grabReach) return;
    const double wanted = std::clamp(1 - (at.y() + *grab_ - pad) / travel(h), 0.0, 1.0);
    if (wanted != value_ && options_.change) options_.change(wanted);
}

void DeskFader::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressAt_ = event->position();
    drag(event->position(), false);
}

void DeskFader::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_) return;
    drag(event->position(), event->position() != *pressAt_);
}

void DeskFader::mouseReleaseEvent(QMouseEvent*) {
    pressAt_.reset();
    grab_.reset();
    held_.setTarget(1);
    if (!Motion::animationsOn()) held_.reset(1);
    syncClock();
    update();
}

void DeskFader::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers();
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_M && options_.onMute) {
        options_.onMute();  // Shift+M mutes too
        return;
    }
    const auto key = SliderKeys::fromKey(event->key(), false);
    if (!key) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (options_.change)
        options_.change(SliderKeys::step(*key, value_, mods.testFlag(Qt::ShiftModifier)));
}

void DeskFader::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void DeskFader::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void DeskFader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    syncClock();
}

void DeskFader::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    FrameClock::shared().unsubscribe(this);
}

}  // namespace ondrel
