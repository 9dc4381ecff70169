#include "app/views/settings/settings_controls.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "app/views/kit/interaction.h"
#include "app/views/kit/symbol_paths.h"
#include "stagekit/face.h"

namespace ondrel {

using Face::Weight;

QColor settingsInk(const Theme& theme, double paper, double dark) {
    return theme.palette.ink.color(theme.palette.isPaper ? paper : dark);
}

namespace {

void colour(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

constexpr double trackPadding = 3;
constexpr double segmentGap = 2;

}  // namespace

SettingRow::SettingRow(const Theme& theme, const QString& title, const QString& detail,
                       QWidget* control, QWidget* parent)
    : QWidget(parent), control_(control) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Face::system(14, Weight::medium));
    title_->setWordWrap(true);
    colour(title_, theme.palette.ink.color());
    detail_ = new QLabel(detail, this);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setFont(Face::system(11.5));
    detail_->setWordWrap(true);
    colour(detail_, settingsInk(theme, 0.76, 0.64));
    // The control is named by its row for assistive technologies (a switch has no words).
    if (control && control->accessibleName().isEmpty()) control->setAccessibleName(title);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    if (control) {
        control->setParent(this);
        row->addWidget(control, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(minimumHeight);
    setProperty(mark, true);
}

void SettingRow::setTitle(const QString& title) {
    title_->setText(title);
}

void SettingRow::setDetail(const QString& detail) {
    detail_->setText(detail);
}

SegmentSwitch::SegmentSwitch(const Theme& theme, std::vector<Segment> segments, Look look,
                             std::function<void(int)> choose, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      segments_(std::move(segments)),
      look_(look),
      choose_(std::move(choose)) {
    clickable(this);
    QSizePolicy policy(look_.columns > 0 ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                       QSizePolicy::Fixed);
    policy.setHeightForWidth(look_.columns > 0);
    setSizePolicy(policy);
    setAttribute(Qt::WA_Hover);
    // Tab reaches it; the arrow keys move the choice, in reading order.
    setFocusPolicy(Qt::StrongFocus);
}

void SegmentSwitch::keyPressEvent(QKeyEvent* event) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int step = 0;
    switch (event->key()) {
        case Qt::Key_Right:
            step = rtl ? -1 : 1;
            break;
        case Qt::Key_Left:
            step = rtl ? 1 : -1;
            break;
        case Qt::Key_Down:
            step = look_.columns > 0 ? look_.columns : 1;
            break;
        case Qt::Key_Up:
            step = look_.columns > 0 ? -look_.columns : -1;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    const int from = selected_.value_or(step > 0 ? -1 : count());
    const int to = std::clamp(from + step, 0, count() - 1);
    if (to != from && choose_) choose_(to);
    event->accept();
}

void SegmentSwitch::setTheme(const Theme& theme) {
    theme_ = theme;
    update();
}

void SegmentSwitch::setSelected(std::optional<int> index) {
    if (selected_ == index) return;
    selected_ = index;
    // Read out as the chosen segment.
    setAccessibleDescription(
        index && *index >= 0 && *index < count() ? segments_[size_t(*index)].title : QString());
    update();
}

double SegmentSwitch::segmentWidth(int index) const {
    const Segment& s = segments_[size_t(index)];
    double width = QFontMetricsF(Face::system(12.5, Weight::medium)).horizontalAdvance(s.title);
    if (!s.symbol.isEmpty()) width += 13 + 8;
    return std::ceil(width + 2 * look_.sidePadding);
}

int SegmentSwitch::rows() const {
    return look_.columns > 0 ? (count() + look_.columns - 1) / look_.columns : 1;
}

QSize SegmentSwitch::sizeHint() const {
    if (look_.columns > 0) return QSize(300, heightForWidth(300));
    double width = 2 * trackPadding + segmentGap * std::max(0, count() - 1);
    for (int i = 0; i < count(); ++i) width += segmentWidth(i);
    return QSize(int(std::ceil(width)), int(look_.height + 2 * trackPadding));
}

int SegmentSwitch::heightForWidth(int) const {
    return int(rows() * look_.height + (rows() - 1) * segmentGap + 2 * trackPadding);
}

QRectF SegmentSwitch::segmentRect(int index) const {
    if (look_.columns > 0) {
        const double cell =
            (width() - 2 * trackPadding - (look_.columns - 1) * segmentGap) / look_.columns;
        const int column = index % look_.columns;
        const int row = index / look_.columns;
        const double x = trackPadding + column * (cell + segmentGap);
        const double left = layoutDirection() == Qt::RightToLeft ? width() - x - cell : x;
        return QRectF(left, trackPadding + row * (look_.height + segmentGap), cell, look_.height);
    }
    double x = trackPadding;
    for (int i = 0; i < index; ++i) x += segmentWidth(i) + segmentGap;
    const double w = segmentWidth(index);
    const double left = layoutDirection() == Qt::RightToLeft ? width() - x - w : x;
    return QRectF(left, trackPadding, w, look_.height);
}

void SegmentSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath track;
    const double trackRadius = look_.columns > 0 ? 20 : bounds.height() / 2;
    track.addRoundedRect(bounds, trackRadius, trackRadius);
    painter.fillPath(track, settingsInk(theme_, 0.045, 0.05));
    const QFont font = Face::system(12.5, Weight::medium);
    for (int i = 0; i < count(); ++i) {
        const QRectF cell = segmentRect(i);
        const bool on = selected_ == i;
        if (on) {
            QPainterPath capsule;
            capsule.addRoundedRect(cell, cell.height() / 2, cell.height() / 2);
            painter.fillPath(capsule, settingsInk(theme_, 0.13, 0.10));
            const QColor edge = theme_.palette.isPaper ? QColor(42, 32, 30, int(0.22 * 255))
                                                       : QColor(0, 0, 0, int(0.22 * 255));
            painter.setPen(QPen(edge, 0.5));
            painter.setBrush(Qt::NoBrush);
            const QRectF inner = cell.adjusted(0.25, 0.25, -0.25, -0.25);
            painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
        }
        const QColor ink = on ? theme_.palette.ink.color() : settingsInk(theme_, 0.76, 0.64);
        const Segment& s = segments_[size_t(i)];
        const double textWidth = QFontMetricsF(font).horizontalAdvance(s.title);
        const double labelWidth = textWidth + (s.symbol.isEmpty() ? 0 : 13 + 8);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        double x = cell.center().x() - labelWidth / 2;
        if (!s.symbol.isEmpty()) {
            const double sx = rtl ? x + labelWidth - 13 : x;
            paintSymbol(painter, s.symbol.toStdString(),
                        QRectF(sx, cell.center().y() - 6.5, 13, 13), ink);
            if (!rtl) x += 13 + 8;
        }
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRectF(x, cell.top(), textWidth + 1, cell.height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute, s.title);
    }
    if (hasFocus()) {
        // The keyboard's place: a ring around the chosen segment (or the whole switch).
        const QRectF ring = (selected_ ? segmentRect(*selected_) : bounds).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(theme_.accent().color(0.8), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, std::min(ring.height() / 2, trackRadius),
                                std::min(ring.height() / 2, trackRadius));
    }
}

void SegmentSwitch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < count(); ++i) {
        QPainterPath capsule;
        const QRectF cell = segmentRect(i);
        capsule.addRoundedRect(cell, cell.height() / 2, cell.height() / 2);
        if (capsule.contains(event->position())) {
            if (choose_) choose_(i);
            return;
        }
    }
}

bool SegmentSwitch::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (int i = 0; i < count(); ++i) {
            if (segmentRect(i).contains(help->pos()) && !segments_[size_t(i)].tooltip.isEmpty()) {
                QToolTip::showText(help->globalPos(), segments_[size_t(i)].tooltip, this);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

CapsuleField::CapsuleField(const Theme& theme, QWidget* parent) : QLineEdit(parent), theme_(theme) {
    setFrame(false);
    setFont(Face::systemMono(12.5));
    setFixedSize(186, 32);
    setTextMargins(14, 0, 14, 0);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setTheme(theme);
}

void CapsuleField::setTheme(const Theme& theme) {
    theme_ = theme;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, theme.palette.ink.color());
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    update();
}

void CapsuleField::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        painter.fillPath(capsule, settingsInk(theme_, 0.06, 0.07));
        painter.setPen(QPen(settingsInk(theme_, 0.09, 0.10), 1));
        painter.drawPath(capsule);
    }
    QLineEdit::paintEvent(event);
}

}  // namespace ondrel
