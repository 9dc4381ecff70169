#include "app/views/sheets/sheet_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

#include "app/views/kit/buttons.h"
#include "app/views/kit/symbol_paths.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"
#include "uikit/motion.h"

namespace ondrel {

namespace SheetParts {

double paper(const Palette& p, double light, double dark) {
    return p.isPaper ? light : dark;
}

QLabel* label(const QFont& font, QColor ink, bool wraps, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wraps);
    setInk(label, ink);
    return label;
}

void setInk(QLabel* label, QColor ink) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, ink);
    label->setPalette(colours);
}

namespace {
QString rgba(QColor c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF(), 0, 'f', 3);
}
}  // namespace

QLineEdit* capsuleField(const Theme& theme, const QFont& font, const QString& placeholder,
                        QWidget* parent) {
    const Palette& p = theme.palette;
    auto* field = new QLineEdit(parent);
    field->setFont(font);
    field->setPlaceholderText(placeholder);
    field->setFixedHeight(40);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 20px; "
                       "padding: 0 14px; color: %3; }")
            .arg(rgba(p.ink.color(paper(p, 0.06, 0.07))), rgba(p.ink.color(paper(p, 0.09, 0.10))),
                 rgba(p.ink.color())));
    return field;
}

GlassPill* quietPill(const Theme& theme, const QString& title, QWidget* parent) {
    const Palette& p = theme.palette;
    return new GlassPill(title, p.ink.color(paper(p, 0.86, 0.74)),
                         p.ink.color(paper(p, 0.075, 0.09)), p.ink.color(paper(p, 0.10, 0.12)), 32,
                         parent);
}

GlassPill* accentPill(const Theme& theme, const QString& title, QWidget* parent) {
    const RGB accent = theme.accent();
    return new GlassPill(title, theme.palette.accentInk.color(), accent.color(0.16),
                         accent.color(0.24), 32, parent);
}

std::string receiverName(const std::optional<std::string>& name) {
    return isolated(name ? *name : tr("receiver"));
}

}  // namespace SheetParts

QLabel* SheetParts::addTitleRow(QBoxLayout& column, const Theme& theme, const char* symbol,
                                int symbolSize, QWidget* parent) {
    const Palette& p = theme.palette;
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new SymbolMark(symbol, p.accentInk.color(), symbolSize, parent));
    QLabel* title = label(Face::system(15, Face::Weight::semibold), p.ink.color(), true, parent);
    row->addWidget(title, 1);
    row->addSpacing(8);
    column.addLayout(row);
    return title;
}

SymbolMark::SymbolMark(const char* symbol, QColor color, int size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(color) {
    setFixedSize(size, size);
}

void SymbolMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, symbol_, QRectF(rect()), color_);
}

Spinner::Spinner(const Theme& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setFixedSize(16, 16);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) {
    if (Motion::animationsOn()) timer_.start(80);
}

void Spinner::hideEvent(QHideEvent*) {
    timer_.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QRectF(rect()).center());
    for (int i = 0; i < 12; ++i) {
        const double fade = double((i - step_ + 12) % 12) / 12.0;
        QPen pen(theme_.palette.ink.color(0.15 + 0.6 * fade), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 30.0);
        painter.drawLine(QPointF(0, -4), QPointF(0, -7));
        painter.restore();
    }
}

}  // namespace ondrel
