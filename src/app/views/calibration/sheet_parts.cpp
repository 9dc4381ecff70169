#include "app/views/calibration/sheet_parts.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/views/kit/interaction.h"
#include "app/views/kit/symbol_paths.h"
#include "uikit/motion.h"

namespace ondrel {

SheetButton::SheetButton(const QString& title, const QFont& font, QColor ink, QColor fill,
                         Shape shape, double radius, int padding, int height, QWidget* parent)
    : QAbstractButton(parent),
      font_(font),
      ink_(ink),
      fill_(fill),
      stroke_(Qt::transparent),
      shape_(shape),
      radius_(radius),
      padding_(padding),
      height_(height) {
    setText(title);
    setFont(font);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);  // Tab reaches it; Space or Return presses it
    clickable(this);
}

SheetButton::SheetButton(QColor fill, QColor stroke, Shape shape, double radius, QWidget* parent)
    : QAbstractButton(parent), fill_(fill), stroke_(stroke), shape_(shape), radius_(radius) {
    // As tall as its wrapped label needs at the width it is given.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::StrongFocus);  // Tab reaches it; Space or Return presses it
    clickable(this);
}

namespace {

QColor mixed(const QColor& from, const QColor& to, double t) {
    auto at = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(at(from.redF(), to.redF()), at(from.greenF(), to.greenF()),
                            at(from.blueF(), to.blueF()), at(from.alphaF(), to.alphaF()));
}

}  // namespace

void SheetButton::easeFrom(QColor fill, QColor stroke, double seconds) {
    fromFill_ = fill;
    fromStroke_ = stroke;
    look_.setTarget(0.0, 0.0);
    look_.setTarget(1.0, seconds);
}

QColor SheetButton::shownFill() const {
    return look_.value() >= 1 ? fill_ : mixed(fromFill_, fill_, look_.value());
}

QColor SheetButton::shownStroke() const {
    return look_.value() >= 1 ? stroke_ : mixed(fromStroke_, stroke_, look_.value());
}

QSize SheetButton::minimumSizeHint() const {
    return text().isEmpty() ? QAbstractButton::minimumSizeHint() : sizeHint();
}

QSize SheetButton::sizeHint() const {
    if (text().isEmpty()) return QAbstractButton::sizeHint();
    const QFontMetrics metrics(font_);
    const int w = metrics.horizontalAdvance(text()) + 2 * padding_;
    return {w, height_ > 0 ? height_ : metrics.height() + 4};
}

void SheetButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const double r = shape_ == Shape::capsule ? box.height() / 2 : radius_;
    const QColor fill = shownFill(), stroke = shownStroke();
    if (fill.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(box, r, r);
        p.fillPath(path, fill);
    }
    if (stroke.alpha() > 0) {
        // Inside its edge, one pixel wide.
        QPainterPath path;
        path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
        p.setPen(QPen(stroke, 1));
        p.drawPath(path);
    }
    if (hasFocus()) {
        // The keyboard's place: a ring just inside the edge, in the label's ink.
        QPainterPath path;
        path.addRoundedRect(box.adjusted(1, 1, -1, -1), std::max(0.0, r - 1), std::max(0.0, r - 1));
        QColor ring = ink_;
        ring.setAlphaF(0.6f);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    if (!text().isEmpty()) {
        p.setFont(font_);
        p.setPen(isEnabled() ? ink_
                             : QColor(ink_.red(), ink_.green(), ink_.blue(), ink_.alpha() / 2));
        p.drawText(box, Qt::AlignCenter, text());
    }
}

QLabel* sheetLabel(const std::string& text, const QFont& font, QColor ink, bool wrap,
                   QWidget* parent, bool richText) {
    auto* label = new QLabel(parent);
    label->setTextFormat(richText ? Qt::RichText : Qt::PlainText);
    label->setText(QString::fromStdString(text));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
    // Inside a button a label would take the button's text role.
    label->setForegroundRole(QPalette::WindowText);
    label->setWordWrap(wrap);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

SymbolView::SymbolView(std::string name, double size, QColor color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), size_(size), color_(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

QSize SymbolView::sizeHint() const {
    const int side = static_cast<int>(size_ + 0.999);
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSymbol(p, name_, QRectF(rect()), color_);
}

SpinnerView::SpinnerView(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(sizeHint());
    turn_.setInterval(1000 / 30);
    QObject::connect(&turn_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

void SpinnerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(QColor(color_.red(), color_.green(), color_.blue(), 50), 2));
    p.drawEllipse(ring);
    p.setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, -angle_ * 16, 100 * 16);
}

void SpinnerView::showEvent(QShowEvent*) {
    if (Motion::animationsOn()) turn_.start();
}

void SpinnerView::hideEvent(QHideEvent*) {
    turn_.stop();
}

}  // namespace ondrel
