#include "app/views/palette/palette_chrome.h"

#include <QFontMetricsF>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>

#include "app/views/kit/interaction.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/palette/palette_row_painter.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"

namespace ondrel {

using Face::Weight;
using PaletteRowPainter::ink;

namespace {
QString q(const std::string& text) {
    return QString::fromStdString(text);
}
}  // namespace

PaletteBackChip::PaletteBackChip(const Theme& theme, QWidget* parent)
    : QAbstractButton(parent), theme_(theme) {
    setToolTip(q(ondrel::tr("Back · Backspace")));
    setFocusPolicy(Qt::NoFocus);
    clickable(this);
}

void PaletteBackChip::setTheme(const Theme& theme) {
    theme_ = theme;
    update();
}

QSize PaletteBackChip::sizeHint() const {
    const double label =
        QFontMetricsF(Face::system(12.5, Weight::medium)).horizontalAdvance(text());
    return QSize(int(std::ceil(10 + label + 5 + 9 + 10)), 24);
}

void PaletteBackChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, ink(theme_, 0.075, 0.09));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF inner = bounds.adjusted(10, 0, -10, 0);
    const QRectF chevron(rtl ? inner.left() : inner.right() - 9, bounds.center().y() - 4.5, 9, 9);
    const QRectF label = rtl ? inner.adjusted(14, 0, 0, 0) : inner.adjusted(0, 0, -14, 0);
    painter.setFont(Face::system(12.5, Weight::medium));
    painter.setPen(ink(theme_, 1, 1));
    painter.drawText(
        label, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute,
        QFontMetricsF(painter.font()).elidedText(text(), Qt::ElideRight, label.width()));
    if (rtl) {
        painter.translate(chevron.center());
        painter.scale(-1, 1);
        painter.translate(-chevron.center());
    }
    paintSymbol(painter, "chevron.right", chevron, ink(theme_, 1, 1));
}

PaletteClearButton::PaletteClearButton(const Theme& theme, QWidget* parent)
    : QAbstractButton(parent), theme_(theme) {
    setToolTip(q(ondrel::tr("Clear")));
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(q(ondrel::tr("Clear")));
    clickable(this);
}

void PaletteClearButton::setTheme(const Theme& theme) {
    theme_ = theme;
    update();
}

void PaletteClearButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, "xmark.circle.fill", QRectF(rect()).adjusted(2, 2, -2, -2),
                ink(theme_, 0.66, 0.56));
}

PaletteFooter::PaletteFooter(const Theme& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {}

void PaletteFooter::setTheme(const Theme& theme) {
    theme_ = theme;
    update();
}

void PaletteFooter::setState(bool opens, bool nested) {
    if (opens == opens_ && nested == nested_) return;
    opens_ = opens;
    nested_ = nested;
    update();
}

std::vector<PaletteFooter::Hint> PaletteFooter::hintList() const {
    return {
        {QStringLiteral("↑↓"), q(ondrel::tr("move"))},
        {QStringLiteral("↩"), opens_ ? q(ondrel::tr("open")) : q(ondrel::tr("run"))},
        {QStringLiteral("esc"), nested_ ? q(ondrel::tr("back")) : q(ondrel::tr("close"))},
        {QKeySequence(Qt::CTRL | Qt::Key_K).toString(QKeySequence::NativeText),
         q(ondrel::tr("toggle"))},
    };
}

QStringList PaletteFooter::hints() const {
    QStringList out;
    for (const Hint& hint : hintList()) out << hint.keys + u' ' + hint.label;
    return out;
}

void PaletteFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QFont keys = Face::systemMono(10.5, Weight::medium);
    const QFont label = Face::system(11);
    const std::vector<Hint> all = hintList();
    auto widthOf = [&](const Hint& h) {
        return QFontMetricsF(keys).horizontalAdvance(h.keys) + 5 +
               QFontMetricsF(label).horizontalAdvance(h.label);
    };
    auto draw = [&](const Hint& h, double x) {
        const double keyWidth = QFontMetricsF(keys).horizontalAdvance(h.keys);
        const double labelWidth = QFontMetricsF(label).horizontalAdvance(h.label);
        auto box = [&](double at, double w) {
            return QRectF(rtl ? width() - at - w : at, 0, w + 1, height());
        };
        painter.setFont(keys);
        painter.setPen(ink(theme_, 0.76, 0.64));
        painter.drawText(box(x, keyWidth), Qt::AlignVCenter | Qt::AlignAbsolute | Qt::AlignLeft,
                         h.keys);
        painter.setFont(label);
        painter.setPen(ink(theme_, 0.66, 0.56));
        painter.drawText(box(x + keyWidth + 5, labelWidth),
                         Qt::AlignVCenter | Qt::AlignAbsolute | Qt::AlignLeft, h.label);
    };
    double x = 18;
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        draw(all[i], x);
        x += widthOf(all[i]) + 14;
    }
    draw(all.back(), width() - 18 - widthOf(all.back()));
}

}  // namespace ondrel
