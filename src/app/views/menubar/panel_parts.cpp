#include "app/views/menubar/panel_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/views/kit/interaction.h"
#include "app/views/kit/kit_accessible.h"
#include "app/views/kit/motion.h"
#include "app/views/menubar/panel_layout.h"
#include "stagekit/face.h"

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

// ---- StatusDot -----------------------------------------------------------------------------

StatusDot::StatusDot(const Theme& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setFixedSize(6, 6);
    hideFromAccessibility(this);
    breath_.setStartValue(1.0);
    breath_.setEndValue(0.35);
    breath_.setDuration(1400);
    breath_.setEasingCurve(QEasingCurve::InOutSine);
    breath_.setLoopCount(-1);
    // There and back: the second half of each loop runs the curve backwards.
    breath_.setKeyValueAt(0.5, 0.35);
    breath_.setEndValue(1.0);
    breath_.setDuration(2800);
    connect(&breath_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void StatusDot::setRunning(bool running) {
    running_ = running;
    const bool breathe = running && Motion::animationsOn() && !kitValues().reduceMotion;
    if (breathe && breath_.state() != QAbstractAnimation::Running) breath_.start();
    if (!breathe) breath_.stop();
    update();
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
    if (breathing()) painter.setOpacity(breath_.currentValue().toDouble());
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
