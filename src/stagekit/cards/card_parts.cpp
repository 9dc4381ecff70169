#include "stagekit/cards/card_parts.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

#include "stagekit/cards/glyph_paint.h"
#include "stagekit/face.h"
#include "stagekit/paint/stage_canvas.h"
#include "stagekit/stage_words.h"

namespace ondrel {

using namespace StageCanvas;

namespace {
const StageStyle& stageStyle() {
    return StageStyle::ondrel();
}
// The colour `t` of the way from `a` to `b`, alpha too.
QColor mix(const QColor& a, const QColor& b, double t) {
    if (t <= 0) return a;
    if (t >= 1) return b;
    const auto at = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(at(a.redF(), b.redF()), at(a.greenF(), b.greenF()),
                            at(a.blueF(), b.blueF()), at(a.alphaF(), b.alphaF()));
}
QString said(const char* text) {
    return QCoreApplication::translate("StageCards", text);
}
QFont headTitleFont() {
    QFont title = Face::system(15.5, Face::Weight::semibold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, -0.23);
    return title;
}
QFont bigFont(double scale = 1) {
    return Face::system(14 * scale, Face::Weight::semibold);
}
}  // namespace

QStringList laidLines(const QString& text, const QFont& font, double width, int most) {
    const QFontMetricsF metrics(font);
    if (!kitValues().largerType || most <= 1 || metrics.horizontalAdvance(text) <= width)
        return {metrics.elidedText(text, Qt::ElideRight, width)};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int next = 0;
    layout.beginLayout();
    while (lines.size() < most - 1) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(width, 1.0));
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        next = line.textStart() + line.textLength();
    }
    layout.endLayout();
    const QString rest = text.mid(next).trimmed();
    if (!rest.isEmpty()) lines << metrics.elidedText(rest, Qt::ElideRight, width);
    return lines;
}

BigTitle fitBigTitle(const QString& title, double width) {
    BigTitle fit;
    const double full = QFontMetricsF(bigFont()).horizontalAdvance(title);
    if (full <= width || full <= 0) {
        fit.lines = {title};
        return fit;
    }
    // Sizes do not scale a text's width exactly: step down until it fits or reaches 0.85.
    fit.scale = std::max(width / full, 0.85);
    while (fit.scale > 0.85 && QFontMetricsF(bigFont(fit.scale)).horizontalAdvance(title) > width)
        fit.scale = std::max(fit.scale - 0.01, 0.85);
    fit.lines = laidLines(title, bigFont(fit.scale), width, 3);
    return fit;
}

ShareBar::ShareBar(Share share, QWidget* parent)
    : QWidget(parent), split_(PlaceRules::split(share)) {
    installKitAccessibility();
    setObjectName("shareBar");
    setLayoutDirection(Qt::LeftToRight);
    setAccessibleName(said("Share of your music"));
}

QString ShareBar::spokenValue() const {
    return said("%1 percent left, %2 percent right").arg(split_.left).arg(split_.right);
}

void ShareBar::setShare(Share share) {
    const ShareSplit next = PlaceRules::split(share);
    if (next == split_) return;
    split_ = next;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, split_.left);
        QAccessible::updateAccessibility(&changed);
    }
    update();
}

QRectF ShareBar::barRect() const {
    const QFont font = Face::systemMono(11, Face::Weight::medium);
    const QFontMetricsF m(font);
    const double l = m.horizontalAdvance(QString("L %1").arg(split_.left));
    const double r = m.horizontalAdvance(QString("%1 R").arg(split_.right));
    const double x = l + 7, w = std::max(width() - l - r - 14, 30.0);
    return {x, height() / 2.0 - 2.5, w, 5};
}

std::pair<QRectF, QRectF> ShareBar::capsules() const {
    const QRectF bar = barRect();
    const double u = std::max(bar.width() - 2, 0.0);
    const double left = std::max(u * static_cast<double>(split_.left) / 100, 5.0);
    const double right = std::max(bar.width() - left - 2, 0.0);
    return {QRectF(bar.left(), bar.top(), left, 5),
            QRectF(bar.left() + left + 2, bar.top(), right, 5)};
}

void ShareBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Figures in the monospaced face: they keep their width as the share changes.
    const QFont font = Face::systemMono(11, Face::Weight::medium);
    const double mid = height() / 2.0;
    text(p, QString("L %1").arg(split_.left), {0, mid}, 0, 0.5, 0, font, colour(stageStyle().left));
    text(p, QString("%1 R").arg(split_.right), {double(width()), mid}, 1, 0.5, 0, font,
         colour(stageStyle().right));
    const auto [l, r] = capsules();
    p.setPen(Qt::NoPen);
    p.setBrush(colour(stageStyle().left, 0.85));
    p.drawRoundedRect(l, 2.5, 2.5);
    if (r.width() > 0) {
        p.setBrush(colour(stageStyle().right, 0.85));
        p.drawRoundedRect(r, 2.5, 2.5);
    }
}

StepCell::StepCell(QString value, QString unit, QString label, std::function<void()> down,
                   std::function<void()> up, QWidget* parent)
    : QWidget(parent),
      value_(std::move(value)),
      unit_(std::move(unit)),
      label_(std::move(label)),
      down_(std::move(down)),
      up_(std::move(up)) {
    // Before anything that announces a change: the element must come from the kit's factory.
    installKitAccessibility();
    setObjectName("stepCell");
    setMinimumHeight(46);
    // Every word capitalised, as the element's label.
    QStringList words = label_.toLower().split(' ');
    for (QString& w : words)
        if (!w.isEmpty()) w[0] = w[0].toUpper();
    setAccessibleName(words.join(' '));
}

void StepCell::setValue(QString value) {
    if (value == value_) return;
    value_ = std::move(value);
    update();
}

void StepCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath back;
    back.addRoundedRect(r.adjusted(0.25, 0.25, -0.25, -0.25), 14, 14);
    p.fillPath(back, QColor::fromRgbF(1, 1, 1, 0.055f));
    p.strokePath(back, pen(QColor::fromRgbF(1, 1, 1, 0.08f), 0.5));
    const bool rtl = StageWords::rightToLeft();
    const QFont valueFont = Face::systemMono(17, Face::Weight::medium);
    const QFont unitFont = rtl ? Face::system(11) : Face::systemMono(11);
    QFont labelFont =
        rtl ? Face::system(11, Face::Weight::medium) : Face::systemMono(11, Face::Weight::medium);
    if (!rtl) labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    const double vw = QFontMetricsF(valueFont).horizontalAdvance(value_);
    const double uw = unit_.isEmpty() ? 0 : 3 + QFontMetricsF(unitFont).horizontalAdvance(unit_);
    const double x = r.center().x() - (vw + uw) / 2;
    text(p, value_, {x, r.center().y() - 7}, 0, 0.5, 0, valueFont, colour(stageStyle().ink));
    if (!unit_.isEmpty())
        text(p, unit_, {x + vw + 3, r.center().y() - 5}, 0, 0.5, 0, unitFont,
             colour(stageStyle().ink, 0.5));
    text(p, label_, {r.center().x(), r.center().y() + 12}, 0.5, 0.5, 0, labelFont,
         colour(stageStyle().ink, 0.5));
    paintGlyph(p, StageGlyph::minus, QRectF(0, 0, 24, r.height()), 12, 2,
               colour(stageStyle().ink, 0.5));
    paintGlyph(p, StageGlyph::plus, QRectF(r.width() - 24, 0, 24, r.height()), 12, 2,
               colour(stageStyle().ink, 0.5));
}

void StepCell::mouseReleaseEvent(QMouseEvent* event) {
    const double x = event->position().x();
    if (x < 44)
        down_();
    else if (x > width() - 44)
        up_();
}

CardButton::CardButton(Look look, QString title, QWidget* parent)
    : QAbstractButton(parent), look_(look) {
    setText(std::move(title));
    setCursor(Qt::PointingHandCursor);
    // A click leaves the focus on the stage, where the arrow keys move the selection; the
    // keyboard still reaches the button with Tab.
    setFocusPolicy(Qt::TabFocus);
    press_.reset(1);
    connect(this, &QAbstractButton::pressed, this, [this] { springTo(true); });
    connect(this, &QAbstractButton::released, this, [this] { springTo(false); });
    setAccessibleName(look == Look::close   ? said("Close")
                      : look == Look::exact ? said("Exact position")
                                            : text());
    // Assistive technologies read the toggle's state as checked or not.
    setCheckable(look == Look::exact);
}

CardButton::~CardButton() {
    FrameClock::shared().unsubscribe(this);
}

void CardButton::setOn(bool on) {
    if (on == on_) return;  // a card following its speaker sets it on every step
    on_ = on;
    if (isCheckable()) setChecked(on);
    onAmount_.setTarget(on ? 1 : 0);
    if (!isVisible()) onAmount_.finish();
    update();
}

void CardButton::springTo(bool down) {
    const double target = !down                  ? 1
                          : look_ == Look::close ? 0.92
                          : look_ == Look::big   ? 0.97
                                                 : 0.95;
    FrameClock& clock = FrameClock::shared();
    if (!Motion::animationsOn() || kitValues().reduceMotion) {
        press_.reset(target);
        clock.unsubscribe(this);
        update();
        return;
    }
    press_.setTarget(target);
    if (clock.subscribed(this)) return;
    lastTick_ = -1;
    clock.subscribe(this, [this](double now) {
        press_.step(lastTick_ < 0 ? 1.0 / 60 : std::min(now - lastTick_, 0.1));
        lastTick_ = now;
        if (press_.settled()) {
            press_.reset(press_.target());
            FrameClock::shared().unsubscribe(this);
        }
        update();
    });
}

QSize CardButton::sizeHint() const {
    switch (look_) {
        case Look::close:
            return {44, 44};
        case Look::exact: {
            const double w =
                QFontMetricsF(Face::systemMono(11, Face::Weight::medium)).horizontalAdvance(text());
            return {static_cast<int>(std::ceil(w + 16 + 6)), 44};
        }
        case Look::pill: {
            const double w =
                QFontMetricsF(Face::system(12, Face::Weight::medium)).horizontalAdvance(text());
            return {static_cast<int>(std::ceil(w + 22 + (glyph_ ? 19 : 0) + (trailing_ ? 19 : 0))),
                    44};
        }
        case Look::big: {
            const double w =
                QFontMetricsF(Face::system(14, Face::Weight::semibold)).horizontalAdvance(text());
            return {static_cast<int>(
                        std::ceil(w + (fit_ ? 28 : 16) + (glyph_ ? 23 : 0) + (trailing_ ? 23 : 0))),
                    42};
        }
    }
    return {44, 44};
}

bool CardButton::hasHeightForWidth() const {
    return look_ == Look::big && kitValues().largerType;
}

int CardButton::heightForWidth(int width) const {
    if (!hasHeightForWidth()) return sizeHint().height();
    const double room = width - (fit_ ? 28 : 16) - (glyph_ ? 23 : 0) - (trailing_ ? 23 : 0);
    const BigTitle fit = fitBigTitle(text(), room);
    const double line = QFontMetricsF(bigFont(fit.scale)).lineSpacing();
    return std::max(42, static_cast<int>(std::ceil(fit.lines.size() * line + 16)));
}

bool CardButton::hitButton(const QPoint& pos) const {
    // The close button answers over its whole 44-point square, the capsules over their
    // 44-point-high band: wider than what they draw.
    return rect().contains(pos);
}

void CardButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double pressed = press_.value();
    p.translate(r.center());
    p.scale(pressed, pressed);
    p.translate(-r.center());
    if (look_ == Look::close) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.08f));
        p.drawEllipse(r.center(), 14, 14);
        paintGlyph(p, StageGlyph::close, r, 12, 2, colour(stageStyle().ink, 0.7));
        return;
    }
    const double h = look_ == Look::big    ? std::max(42.0, std::min(r.height(), 42.0 + 3 * 20))
                     : look_ == Look::pill ? 30
                                           : 24;
    const QRectF capsule(r.left() + 0.25, r.center().y() - h / 2, r.width() - 0.5, h);
    QPainterPath shape;
    shape.addRoundedRect(capsule, h / 2, h / 2);
    QColor fill, border, ink;
    QFont font;
    const double lit = onAmount_.value();
    double glyphSize = 13, glyphWeight = 1.8;
    switch (look_) {
        case Look::pill:
            fill = mix(QColor::fromRgbF(1, 1, 1, 0.07f), colour(stageStyle().accent, 0.16), lit);
            border = mix(QColor::fromRgbF(1, 1, 1, 0.1f), colour(stageStyle().accent, 0.5), lit);
            ink = mix(colour(stageStyle().ink, 0.86), fixed(191, 235, 221), lit);
            font = Face::system(12, Face::Weight::medium);
            break;
        case Look::exact:
            fill = mix(QColor::fromRgbF(1, 1, 1, 0.07f), colour(stageStyle().accent), lit);
            border = mix(QColor::fromRgbF(1, 1, 1, 0.12f), QColor::fromRgbF(1, 1, 1, 0), lit);
            ink = mix(colour(stageStyle().ink, 0.62), fixed(4, 18, 14), lit);
            font = StageWords::rightToLeft() ? Face::system(11, Face::Weight::medium)
                                             : Face::systemMono(11, Face::Weight::medium);
            if (!StageWords::rightToLeft()) font.setLetterSpacing(QFont::AbsoluteSpacing, 0.95);
            break;
        case Look::big:
            fill = accent_ ? colour(stageStyle().accent) : QColor::fromRgbF(1, 1, 1, 0.1f);
            border = accent_ ? QColor(Qt::transparent) : QColor::fromRgbF(1, 1, 1, 0.14f);
            ink = accent_ ? fixed(4, 18, 14) : colour(stageStyle().ink);
            font = Face::system(14, Face::Weight::semibold);
            glyphSize = 16;
            glyphWeight = accent_ ? 1.8 : 1.7;
            break;
        case Look::close:
            break;
    }
    p.fillPath(shape, fill);
    if (border.alpha() > 0) p.strokePath(shape, pen(border, 0.5));
    const double gap = look_ == Look::big ? 7 : 6;
    const double gw = glyph_ ? glyphSize + gap : 0;
    const double tgw = trailing_ ? glyphSize + gap : 0;
    if (look_ == Look::big) {
        // The title shrinks, then wraps, to fit inside the capsule's padding.
        const double room = r.width() - (fit_ ? 28 : 16) - gw - tgw;
        const BigTitle fit = fitBigTitle(text(), room);
        if (fit.scale < 1 || fit.lines.size() > 1 || fit.lines.value(0) != text()) {
            font = bigFont(fit.scale);
            const QFontMetricsF metrics(font);
            double widest = 0;
            for (const QString& line : fit.lines)
                widest = std::max(widest, metrics.horizontalAdvance(line));
            double x = r.center().x() - (widest + gw + tgw) / 2;
            if (glyph_) {
                paintGlyph(p, *glyph_, QRectF(x, r.top(), glyphSize, r.height()), glyphSize,
                           glyphWeight, ink);
                x += gw;
            }
            const double line = metrics.lineSpacing();
            const double top = r.center().y() - line * fit.lines.size() / 2;
            for (int i = 0; i < fit.lines.size(); ++i)
                StageCanvas::text(p, fit.lines[i], {x + widest / 2, top + line * (i + 0.5)}, 0.5,
                                  0.5, 0, font, ink);
            if (trailing_)
                paintGlyph(p, *trailing_, QRectF(x + widest + gap, r.top(), glyphSize, r.height()),
                           glyphSize, glyphWeight, ink);
            return;
        }
    }
    const double tw = QFontMetricsF(font).horizontalAdvance(text());
    double x = r.center().x() - (tw + gw + tgw) / 2;
    if (glyph_) {
        paintGlyph(p, *glyph_, QRectF(x, r.top(), glyphSize, r.height()), glyphSize, glyphWeight,
                   ink);
        x += gw;
    }
    StageCanvas::text(p, text(), {x, r.center().y()}, 0, 0.5, 0, font, ink);
    if (trailing_)
        paintGlyph(p, *trailing_, QRectF(x + tw + gap, r.top(), glyphSize, r.height()), glyphSize,
                   glyphWeight, ink);
}

CardHead::CardHead(QColor chip, StageGlyph glyph, QColor ink, QString title, QString meta,
                   QWidget* trailing, QWidget* parent)
    : QWidget(parent),
      chip_(chip),
      glyph_(glyph),
      ink_(ink),
      title_(std::move(title)),
      meta_(std::move(meta)),
      trailing_(trailing) {
    setObjectName("cardHead");
    setMinimumHeight(34);
    setAccessibleName(title_);
    markAsHeading(this);
    if (trailing_) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(trailing_);
    }
}

void CardHead::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double mid = height() / 2.0;
    const QRectF badge(rtl ? width() - 34 : 0, mid - 17, 34, 34);
    p.setPen(Qt::NoPen);
    p.setBrush(chip_);
    p.drawEllipse(badge);
    paintGlyph(p, glyph_, badge, glyphSize_, glyphWeight_, ink_);
    const QFont title = headTitleFont();
    const QFont meta = Face::system(11.5);
    const double trailing = trailing_ ? trailing_->sizeHint().width() + 10 : 0;
    const double room = std::max(width() - 44 - trailing, 0.0);
    const double x = rtl ? width() - 44 : 44;
    const double anchor = rtl ? 1 : 0;
    const QStringList lines = titleLines(width());
    if (lines.size() > 1) {
        // Larger type: the title's lines over the meta line, the block centred on the row.
        const double lt = QFontMetricsF(title).lineSpacing(),
                     lm = QFontMetricsF(meta).lineSpacing();
        const double top = mid - (lines.size() * lt + lm) / 2;
        for (int i = 0; i < lines.size(); ++i)
            text(p, lines[i], {x, top + lt * (i + 0.5)}, anchor, 0.5, 0, title,
                 colour(stageStyle().ink));
        text(p, QFontMetricsF(meta).elidedText(meta_, Qt::ElideRight, room),
             {x, top + lines.size() * lt + lm / 2}, anchor, 0.5, 0, meta,
             colour(stageStyle().ink, 0.55));
        return;
    }
    text(p, lines.value(0), {x, mid - 8}, anchor, 0.5, 0, title, colour(stageStyle().ink));
    text(p, QFontMetricsF(meta).elidedText(meta_, Qt::ElideRight, room), {x, mid + 10}, anchor, 0.5,
         0, meta, colour(stageStyle().ink, 0.55));
}

QStringList CardHead::titleLines(double width) const {
    const double trailing = trailing_ ? trailing_->sizeHint().width() + 10 : 0;
    return laidLines(title_, headTitleFont(), std::max(width - 44 - trailing, 0.0), 3);
}

bool CardHead::hasHeightForWidth() const {
    return kitValues().largerType;
}

int CardHead::heightForWidth(int width) const {
    const QStringList lines = titleLines(width);
    if (lines.size() <= 1) return sizeHint().height();
    const double lt = QFontMetricsF(headTitleFont()).lineSpacing();
    const double lm = QFontMetricsF(Face::system(11.5)).lineSpacing();
    return std::max(sizeHint().height(), static_cast<int>(std::ceil(lines.size() * lt + lm + 4)));
}

CardButton* makeCloseButton(std::function<void()> action, QWidget* parent) {
    auto* b = new CardButton(CardButton::Look::close, {}, parent);
    b->setObjectName("closeButton");
    QObject::connect(b, &QAbstractButton::clicked, b, [action] { action(); });
    return b;
}

CardButton* makePill(const QString& title, std::function<void()> action, QWidget* parent) {
    auto* b = new CardButton(CardButton::Look::pill, title, parent);
    b->setObjectName("pill");
    QObject::connect(b, &QAbstractButton::clicked, b, [action] { action(); });
    return b;
}

CardButton* makeBigButton(const QString& title, std::function<void()> action, QWidget* parent) {
    auto* b = new CardButton(CardButton::Look::big, title, parent);
    b->setObjectName("bigButton");
    QObject::connect(b, &QAbstractButton::clicked, b, [action] { action(); });
    return b;
}

CardButton* makeExactToggle(bool on, std::function<void(bool)> changed, QWidget* parent) {
    auto* b = new CardButton(CardButton::Look::exact, said("EXACT"), parent);
    b->setObjectName("exactToggle");
    b->setOn(on);
    QObject::connect(b, &QAbstractButton::clicked, b, [b, changed] {
        b->setOn(!b->on());
        changed(b->on());
    });
    return b;
}

}  // namespace ondrel
