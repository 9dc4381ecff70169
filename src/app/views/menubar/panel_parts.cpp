#include "app/views/menubar/panel_parts.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "app/views/kit/interaction.h"
#include "app/views/menubar/panel_layout.h"
#include "stagekit/face.h"
#include "uikit/kit_accessible.h"
#include "uikit/motion.h"

namespace ondrel {

// ---- PanelButton ---------------------------------------------------------------------------

PanelButton::PanelButton(double radius, QColor hover, Paint paint, QWidget* parent)
    : QAbstractButton(parent),
      radius_(radius),
      paint_(std::move(paint)),
      fill_(new HoverFill(this, Qt::transparent, hover)) {
    setFocusPolicy(Qt::TabFocus);
    clickable(this, true);
}

void PanelButton::setHoverColor(QColor hover) {
    fill_->setColors(Qt::transparent, hover);
}

bool PanelButton::hovering() const {
    return fill_->hovering();
}

void PanelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    if (isEnabled() && fill_->color().alpha() > 0) {
        const double r = std::min(radius_, area.height() / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_->color());
        painter.drawRoundedRect(area, r, r);
    }
    if (paint_) paint_(painter, area, *this);
}

void PanelButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        clickable(this, isEnabled());
        update();
    }
    QAbstractButton::changeEvent(event);
}

// ---- PressScale --------------------------------------------------------------------------

PressScale::PressScale(QAbstractButton* button, double scale)
    : QObject(button), button_(button), scale_(scale) {
    spring_.reset(1);
    connect(button, &QAbstractButton::pressed, this, [this] { press(true); });
    connect(button, &QAbstractButton::released, this, [this] { press(false); });
    button->installEventFilter(this);
}

PressScale::~PressScale() {
    FrameClock::shared().unsubscribe(this);
}

void PressScale::apply(QPainter& painter, const QRectF& area) const {
    const double factor = value();
    if (factor == 1) return;
    painter.translate(area.center());
    painter.scale(factor, factor);
    painter.translate(-area.center());
}

void PressScale::press(bool down) {
    spring_.setTarget(down ? scale_ : 1.0);
    FrameClock& clock = FrameClock::shared();
    if (!Motion::animationsOn() || kitValues().reduceMotion || !button_->isVisible()) {
        spring_.reset(spring_.target());
        clock.unsubscribe(this);
        button_->update();
        return;
    }
    if (clock.subscribed(this)) return;
    last_ = clock.now();
    clock.subscribe(this, [this](double now) {
        spring_.step(std::min(now - last_, 0.1));
        last_ = now;
        if (spring_.settled()) {
            spring_.reset(spring_.target());
            FrameClock::shared().unsubscribe(this);
        }
        button_->update();
    });
}

bool PressScale::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Hide) {
        // A hidden button stands at rest and takes no frames.
        spring_.reset(button_->isDown() ? scale_ : 1.0);
        FrameClock::shared().unsubscribe(this);
    }
    return false;
}

// ---- ElidedLabel -----------------------------------------------------------------------------

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(0, QLabel::minimumSizeHint().height());
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), mode_, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())),
                     shownText());
}

// ---- LevelReadout --------------------------------------------------------------------------

LevelReadout::LevelReadout(const Theme& theme, QWidget* parent) : QLabel(parent), theme_(theme) {
    QFont font = Face::system(11);
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    setFixedWidth(34);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
    hideFromAccessibility(this);
}

void LevelReadout::showLevel(double level, bool muted) {
    muted_ = muted;
    setText(PanelLayout::levelReadout(level, muted));
    setTheme(theme_);
}

void LevelReadout::setTheme(const Theme& theme) {
    theme_ = theme;
    QColor color = PanelInk::medium(theme);
    if (muted_) color = theme.palette.isPaper ? theme.palette.fault.color() : QColor(255, 138, 128);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

LevelReadout::Fit LevelReadout::fitted() const {
    Fit fit{font(), text(), 1.0};
    const double room = contentsRect().width();
    const double natural = QFontMetricsF(fit.font).horizontalAdvance(fit.text);
    if (natural <= room || natural <= 0) return fit;
    // As large as fits, but no smaller than 0.8 of the size: past that the text is cut.
    const double size = font().pointSizeF();
    double scale = std::max(smallestScale, room / natural);
    for (;;) {
        fit.font.setPointSizeF(size * scale);
        if (QFontMetricsF(fit.font).horizontalAdvance(fit.text) <= room || scale <= smallestScale)
            break;
        scale = std::max(smallestScale, scale - 0.02);
    }
    fit.scale = scale;
    const QFontMetricsF metrics(fit.font);
    if (metrics.horizontalAdvance(fit.text) > room)
        fit.text = metrics.elidedText(fit.text, Qt::ElideRight, room);
    return fit;
}

void LevelReadout::paintEvent(QPaintEvent*) {
    const Fit fit = fitted();
    QPainter painter(this);
    painter.setFont(fit.font);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())),
                     fit.text);
}

// ---- PanelMotion ---------------------------------------------------------------------------

double PanelMotion::moveSeconds(double seconds) {
    return kitValues().reduceMotion ? 0.0 : seconds;
}

QColor PanelMotion::mix(const QColor& from, const QColor& to, double t) {
    if (t <= 0) return from;
    if (t >= 1) return to;
    auto at = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(at(from.redF(), to.redF()), at(from.greenF(), to.greenF()),
                            at(from.blueF(), to.blueF()), at(from.alphaF(), to.alphaF()));
}

// ---- PanelTween ------------------------------------------------------------------------------

PanelTween::PanelTween(QWidget* widget, double value, double duration)
    : widget_(widget), duration_(duration), fade_{value, value, 0, 0, 0, false} {}

PanelTween::~PanelTween() {
    FrameClock::shared().unsubscribe(this);
}

void PanelTween::setTarget(double target, double duration) {
    if (target == fade_.to) return;
    FrameClock& clock = FrameClock::shared();
    const double now = clock.now();
    fade_ = Fade{fade_.at(now), target, now, 0, Motion::animationsOn() ? duration : 0.0, false};
    frame();
    if (fade_.done(now)) {
        clock.unsubscribe(this);
        return;
    }
    clock.subscribe(this, [this](double t) {
        frame();
        if (fade_.done(t)) FrameClock::shared().unsubscribe(this);
    });
}

double PanelTween::value() const {
    return fade_.at(FrameClock::shared().now());
}

void PanelTween::finish() {
    if (!moving()) return;
    fade_ = Fade{fade_.to, fade_.to, 0, 0, 0, false};
    FrameClock::shared().unsubscribe(this);
    frame();
}

bool PanelTween::moving() const {
    return FrameClock::shared().subscribed(this);
}

void PanelTween::frame() {
    widget_->update();
    if (onFrame_) onFrame_();
}

// ---- StatusDot -----------------------------------------------------------------------------

namespace {
constexpr double breathSeconds = 1.4;  // one way
constexpr double breathLow = 0.35;
}  // namespace

StatusDot::StatusDot(const Theme& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setFixedSize(6, 6);
    hideFromAccessibility(this);
}

StatusDot::~StatusDot() {
    FrameClock::shared().unsubscribe(this);
}

double StatusDot::breath(double seconds) {
    const double phase = std::fmod(std::max(0.0, seconds), 2 * breathSeconds) / breathSeconds;
    const double way = phase <= 1 ? phase : 2 - phase;
    const double eased = 0.5 - 0.5 * std::cos(M_PI * way);
    return 1 - (1 - breathLow) * eased;
}

double StatusDot::shownOpacity() const {
    const double now = FrameClock::shared().now();
    return breathing_ ? breath(now - breathStart_) : settle_.at(now);
}

void StatusDot::setRunning(bool running) {
    running_ = running;
    const bool breathe = running && Motion::animationsOn() && !kitValues().reduceMotion;
    if (breathe != breathing_) {
        const double now = FrameClock::shared().now();
        if (breathe) {
            breathStart_ = now;
        } else {
            // From wherever the breath stood back to full.
            const double from = breath(now - breathStart_);
            settle_ = Fade{from, 1, now, 0, Motion::animationsOn() ? PanelMotion::dimSeconds : 0};
        }
        breathing_ = breathe;
    }
    follow();
    update();
}

void StatusDot::follow() {
    FrameClock& clock = FrameClock::shared();
    const bool moving = breathing_ || !settle_.done(clock.now());
    if (!moving || !isVisible()) {
        clock.unsubscribe(this);
        return;
    }
    if (clock.subscribed(this)) return;
    clock.subscribe(
        this,
        [this](double now) {
            update();
            if (!breathing_ && settle_.done(now)) FrameClock::shared().unsubscribe(this);
        },
        this);
}

void StatusDot::showEvent(QShowEvent* event) {
    follow();
    QWidget::showEvent(event);
}

void StatusDot::hideEvent(QHideEvent* event) {
    // A hidden dot takes no frames; the settling has nobody to show it to.
    settle_ = Fade{1, 1, 0, 0, 0};
    FrameClock::shared().unsubscribe(this);
    QWidget::hideEvent(event);
}

void StatusDot::setTheme(const Theme& theme) {
    theme_ = theme;
    update();
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(running_ ? theme_.accent().color() : theme_.palette.ink.color(0.35));
    painter.setOpacity(shownOpacity());
    painter.drawEllipse(QRectF(rect()));
}

// ---- PanelTabs -----------------------------------------------------------------------------

namespace {
constexpr double segmentHeight = 26;
}

PanelTabs::PanelTabs(const Theme& theme, std::function<void(MixerTab)> choose, QWidget* parent)
    : QWidget(parent), theme_(theme) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(0);
    for (MixerTab tab : {MixerTab::outputs, MixerTab::apps}) {
        const int index = tab == MixerTab::outputs ? 0 : 1;
        auto paint = [this, tab, index](QPainter& painter, const QRectF& area,
                                        const PanelButton& button) {
            const bool selected = selection_ == tab;
            const Palette& p = theme_.palette;
            QColor color = selected            ? p.ink.color()
                           : button.hovering() ? PanelInk::strong(theme_)
                                               : PanelInk::medium(theme_);
            const QString title = QString::fromStdString(ondrel::title(tab));
            const QString count = QString::number(counts_[index]);
            const QFont titleFont = Face::system(12, Face::Weight::medium);
            const QFont countFont = Face::systemMono(10.5, Face::Weight::medium);
            const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
            const double countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
            const double total = titleWidth + 6 + countWidth;
            const bool rtl = button.layoutDirection() == Qt::RightToLeft;
            double x = area.center().x() - total / 2;
            const double baseline = area.center().y() + QFontMetricsF(titleFont).capHeight() / 2;
            const double titleX = rtl ? x + countWidth + 6 : x;
            const double countX = rtl ? x : x + titleWidth + 6;
            painter.setPen(color);
            painter.setFont(titleFont);
            painter.drawText(QPointF(titleX, baseline), title);
            color.setAlphaF(color.alphaF() * 0.6f);
            painter.setPen(color);
            painter.setFont(countFont);
            painter.drawText(QPointF(countX, baseline), count);
        };
        auto* segment = new PanelButton(999, Qt::transparent, paint, this);
        segment->setCheckable(true);
        segment->setFixedHeight(int(segmentHeight));
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(segment, &QAbstractButton::clicked, this, [this, tab, choose] {
            showTabs(selection_, counts_[0], counts_[1]);  // the click never flips a segment itself
            choose(tab);
        });
        segments_[index] = segment;
        row->addWidget(segment, 1);
    }
    setFixedHeight(int(segmentHeight) + 6);
    showTabs(MixerTab::outputs, 0, 0);
    placed_ = false;
}

void PanelTabs::hideEvent(QHideEvent* event) {
    placed_ = false;  // a panel opened again shows its tab in place
    lens_.finish();
    QWidget::hideEvent(event);
}

QAbstractButton* PanelTabs::segment(MixerTab tab) const {
    return segments_[tab == MixerTab::outputs ? 0 : 1];
}

void PanelTabs::showTabs(MixerTab selection, int outputs, int apps) {
    selection_ = selection;
    lens_.setTarget(selection == MixerTab::apps ? 1.0 : 0.0, placed_ ? 0.2 : 0.0);
    placed_ = true;
    counts_[0] = outputs;
    counts_[1] = apps;
    for (MixerTab tab : {MixerTab::outputs, MixerTab::apps}) {
        const int index = tab == MixerTab::outputs ? 0 : 1;
        PanelButton* segment = segments_[index];
        segment->setChecked(tab == selection);
        clickable(segment, tab != selection);
        segment->setAccessibleName(QString::fromStdString(title(tab)) + QStringLiteral(", ") +
                                   QString::number(counts_[index]));
        segment->update();
    }
    update();
}

void PanelTabs::setTheme(const Theme& theme) {
    theme_ = theme;
    update();
    for (PanelButton* segment : segments_) segment->update();
}

void PanelTabs::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(PanelInk::well(theme_));
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    const QRectF from = QRectF(segment(MixerTab::outputs)->geometry());
    const QRectF to = QRectF(segment(MixerTab::apps)->geometry());
    const double at = lens_.value();
    const QRectF chosen(from.left() + (to.left() - from.left()) * at, from.top(),
                        from.width() + (to.width() - from.width()) * at, from.height());
    const double r = chosen.height() / 2;
    painter.setBrush(QColor(0, 0, 0, 51));
    painter.drawRoundedRect(chosen.translated(0, 1), r, r);
    painter.setBrush(PanelInk::ink(theme_, 0.13, 0.12));
    painter.drawRoundedRect(chosen, r, r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 56), 0.5));
    painter.drawRoundedRect(chosen.adjusted(0.25, 0.25, -0.25, -0.25), r - 0.25, r - 0.25);
}

}  // namespace ondrel
