#include "app/views/equaliser/eq_number.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <charconv>
#include <cmath>
#include <string>

#include "app/views/kit/interaction.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

constexpr int kPadding = 4;
constexpr int kLabelHeight = 14;
constexpr int kReadoutHeight = 20;
constexpr double kCorner = 10;

bool horizontalBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

}  // namespace

std::optional<double> parseEQNumber(std::string_view text) {
    QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    s.replace(QChar(0x2212), u'-');
    qsizetype from = 0, to = s.size();
    while (from < to && horizontalBlank(s[from])) ++from;
    while (to > from && horizontalBlank(s[to - 1])) --to;
    s = s.mid(from, to - from);
    // from_chars takes no "+"; one plus before a digit or point is a sign.
    if (s.size() > 1 && s[0] == u'+' && (s[1].isDigit() || s[1] == u'.')) s.remove(0, 1);
    const std::string ascii = s.toStdString();
    double value = 0;
    const char* end = ascii.data() + ascii.size();
    const auto [stop, error] = std::from_chars(ascii.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

QString eqNumberText(double value, int decimals, bool enabled) {
    if (!enabled) return QStringLiteral("\u2014");
    if (decimals <= 0) return QString::number(static_cast<long long>(std::round(value)));
    return QString::asprintf("%.*f", decimals, value);
}

double scrubbedValue(double start, double dx, bool logarithmic, ClosedRange range) {
    const double next = logarithmic ? start * std::pow(10.0, dx / 220.0) : start + dx * 0.12;
    return std::min(std::max(next, range.lower), range.upper);
}

EQNumber::EQNumber(const Options& options, const Theme& theme, QWidget* parent)
    : QWidget(parent), options_(options), theme_(theme), field_(new QLineEdit(this)) {
    setFixedSize(sizeHint());
    horizontalScrub(this);
    field_->setFrame(false);
    field_->setAlignment(Qt::AlignCenter);
    field_->setFont(Face::systemMono(14));
    field_->setMaxLength(64);
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, theme_.palette.ink.color());
    field_->setPalette(palette);
    field_->hide();
    field_->installEventFilter(this);
    // Return and focus loss both end here; commit() acts once, only while editing.
    connect(field_, &QLineEdit::editingFinished, this, [this] { commit(); });
}

QSize EQNumber::sizeHint() const {
    return {width, kPadding + kLabelHeight + 1 + kReadoutHeight + kPadding};
}

QString EQNumber::label() const {
    return options_.unit.isEmpty() ? options_.title : options_.title + " (" + options_.unit + ")";
}

void EQNumber::setValue(double value, double defaultValue, bool enabled) {
    const bool changed = value != value_ || enabled != enabled_;
    value_ = value;
    defaultValue_ = defaultValue;
    enabled_ = enabled;
    setCursor(enabled ? Qt::SizeHorCursor : Qt::ArrowCursor);
    if (changed) update();
}

void EQNumber::setTitle(const QString& title) {
    if (title == options_.title) return;
    options_.title = title;
    update();
}

void EQNumber::resizeEvent(QResizeEvent*) {
    field_->setGeometry(0, kPadding + kLabelHeight + 1, width, kReadoutHeight);
}

void EQNumber::report(double value) {
    if (change_) change_(options_.range.clamp(value));
}

void EQNumber::mousePressEvent(QMouseEvent* event) {
    if (!enabled_ || event->button() != Qt::LeftButton) return;
    dragStart_ = value_;
    pressX_ = event->position().x();
    scrubbed_ = false;
}

void EQNumber::mouseMoveEvent(QMouseEvent* event) {
    if (!enabled_ || !dragStart_) return;
    const double dx = event->position().x() - pressX_;
    if (std::abs(dx) <= clickSlop && !scrubbed_) return;
    scrubbed_ = true;
    report(scrubbedValue(*dragStart_, dx, options_.logarithmic, options_.range));
}

void EQNumber::mouseReleaseEvent(QMouseEvent* event) {
    if (!enabled_ || !dragStart_ || event->button() != Qt::LeftButton) return;
    if (!scrubbed_) beginTyping();
    dragStart_.reset();
    scrubbed_ = false;
}

void EQNumber::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) reset();
}

bool EQNumber::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancel();
            return true;
        }
        // The second click of a double click lands on the field the first one opened.
        if (event->type() == QEvent::MouseButtonDblClick) {
            reset();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EQNumber::beginTyping() {
    field_->setText(text());
    field_->selectAll();
    editing_ = true;
    field_->show();
    update();
    QTimer::singleShot(0, field_, [this] {
        if (!editing_) return;
        field_->setFocus(Qt::OtherFocusReason);
        field_->selectAll();
    });
}

void EQNumber::commit() {
    if (!editing_) return;
    editing_ = false;
    const std::optional<double> typed = parseEQNumber(field_->text().toStdString());
    field_->hide();
    update();
    if (typed) report(*typed);
}

void EQNumber::cancel() {
    editing_ = false;
    field_->hide();
    update();
}

void EQNumber::reset() {
    cancel();
    report(defaultValue_);
}

void EQNumber::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette& p = theme_.palette;
    painter.setOpacity(enabled_ ? 1.0 : 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(p.ink.color(p.isPaper ? 0.045 : 0.05));
    painter.drawRoundedRect(QRectF(rect()), kCorner, kCorner);
    painter.setFont(Face::system(10.5));
    painter.setPen(p.ink.color(p.isPaper ? 0.66 : 0.56));
    painter.drawText(QRectF(0, kPadding, width, kLabelHeight), Qt::AlignCenter, label());
    if (editing_) return;
    painter.setFont(Face::systemMono(14));
    painter.setPen(p.ink.color());
    painter.drawText(QRectF(0, kPadding + kLabelHeight + 1, width, kReadoutHeight), Qt::AlignCenter,
                     text());
}

}  // namespace ondrel
