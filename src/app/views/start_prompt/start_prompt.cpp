#include "app/views/start_prompt/start_prompt.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/views/kit/interaction.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/kit/text_line.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

QString text(const char* english) {
    return QCoreApplication::translate("StartPrompt", english);
}

constexpr double kTitleSizePx = 15;
constexpr double kTitleTrackingPx = -0.22;
constexpr double kSymbolSizePx = 27;
constexpr double kRingWidth = 1.5;
constexpr double kSpinnerSide = 16;  // a small progress indicator

}  // namespace

StartPromptFace startPromptFace(bool needsDriver, bool installing) {
    StartPromptFace face;
    face.hint = needsDriver ? text("Install the capture driver Ondrel listens to.")
                            : text("Start capturing and playing to every output");
    face.clickable = !installing;
    if (installing) {
        face.mark = StartPromptFace::Mark::spinner;
        face.title = text("Installing driver…");
    } else if (needsDriver) {
        face.mark = StartPromptFace::Mark::download;
        face.symbol = "arrow.down.circle";
        face.title = text("Install driver");
    } else {
        face.mark = StartPromptFace::Mark::power;
        face.symbol = "power";
        face.title = text("Turn on Ondrel");
    }
    return face;
}

StartPrompt::StartPrompt(const Theme& theme, std::function<void()> start, QWidget* parent)
    : QAbstractButton(parent), theme_(theme), start_(std::move(start)) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    knobScale_.reset(1.0);
    hoverOpacity_.reset(0.14);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!installing_ && start_) start_();
    });
    applyState();
}

StartPrompt::~StartPrompt() {
    FrameClock::shared().unsubscribe(this);
}

void StartPrompt::setState(bool needsDriver, bool installing) {
    if (needsDriver == needsDriver_ && installing == installing_) return;
    needsDriver_ = needsDriver;
    installing_ = installing;
    applyState();
}

void StartPrompt::setTheme(const Theme& theme) {
    theme_ = theme;
    update();
}

void StartPrompt::applyState() {
    const StartPromptFace f = face();
    // A new title cross-fades from the old one.
    if (!text().isEmpty() && f.title != text() && Motion::animationsOn() &&
        !kitValues().reduceMotion && isVisible()) {
        previousTitle_ = text();
        titleFade_.finish();
        titleFade_.setTarget(0.0, 0.0);
        titleFade_.setTarget(1.0);
    }
    setText(f.title);
    setToolTip(f.hint);
    setAccessibleName(f.title);
    setAccessibleDescription(f.hint);
    setEnabled(f.clickable);
    clickable(this, f.clickable);
    if (!f.clickable) unsetCursor();
    setHovering(hovering_);
    update();
}

void StartPrompt::setHovering(bool hovering) {
    hovering_ = hovering;
    knobScale_.setTarget(hovering_ && !installing_ ? 1.04 : 1.0);
    hoverOpacity_.setTarget(hovering_ ? 0.24 : 0.14);
    animate();
}

void StartPrompt::animate() {
    FrameClock& clock = FrameClock::shared();
    const bool moving = !knobScale_.settled() || !hoverOpacity_.settled() || installing_;
    if (!Motion::animationsOn() || kitValues().reduceMotion || !isVisible()) {
        knobScale_.reset(knobScale_.target());
        hoverOpacity_.reset(hoverOpacity_.target());
        clock.unsubscribe(this);
        update();
        return;
    }
    if (!moving) {
        clock.unsubscribe(this);
        return;
    }
    if (clock.subscribed(this)) return;
    lastFrame_ = -1;
    clock.subscribe(this, [this](double now) {
        const double step = lastFrame_ < 0 ? 0 : now - lastFrame_;
        lastFrame_ = now;
        knobScale_.step(step);
        hoverOpacity_.step(step);
        spinnerAngle_ = std::fmod(now * 360.0, 360.0);  // one turn a second
        update();
        if (knobScale_.settled() && hoverOpacity_.settled() && !installing_) {
            FrameClock::shared().unsubscribe(this);
        }
    });
}

QRectF StartPrompt::knobRect() const {
    const double row = knobSide + knobTitleGap + titleWidth();
    const double left = (width() - row) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double x = rtl ? width() - left - knobSide : left;
    return QRectF(x, (height() - knobSide) / 2, knobSide, knobSide);
}

double StartPrompt::widthOf(const QString& title) const {
    for (const auto& [measured, width] : widths_)
        if (measured == title && !title.isNull()) return width;
    QFont font = Face::system(kTitleSizePx, Face::Weight::medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kTitleTrackingPx);
    const double width = QFontMetricsF(font).horizontalAdvance(title);
    widths_[1] = widths_[0];
    widths_[0] = {title, width};
    return width;
}

void StartPrompt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette& p = theme_.palette;
    const QColor accent = theme_.accent().color(1.0);
    paintAuroraOrbs(painter, QRectF(rect()), theme_, 1.0, cornerRadius, turning_.elapsed());

    // The knob and the title change only with the look, the hover and the spinner: drawn once
    // per look into a picture of their row, which each turn of the orbs lays again.
    const QRectF knob = knobRect();
    double tw = titleWidth();
    if (titleFade_.value() < 1 && !previousTitle_.isEmpty())
        tw = std::max(tw, widthOf(previousTitle_));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF row = QRectF(rtl ? knob.left() - knobTitleGap - tw - 2 : knob.left(), knob.top(),
                              knobSide + knobTitleGap + tw + 2, knobSide)
                           .adjusted(-4, -4, 4, 4);  // room for the knob's hover scale
    const QRect area = row.toAlignedRect();
    painter.save();
    painter.translate(area.topLeft());
    const StartPromptFace f = face();
    row_.paint(painter, area.size(),
               textPictureKey(text() + previousTitle_, knobScale_.value(), hoverOpacity_.value(),
                              titleFade_.value(),
                              f.mark == StartPromptFace::Mark::spinner ? spinnerAngle_ : 0.0, rtl,
                              accent.rgba(), p.accentInk.color().rgba(), p.ink.color().rgba(),
                              knob.topLeft() - QPointF(area.topLeft())),
               [&](QPainter& layer) {
                   layer.setRenderHint(QPainter::Antialiasing);
                   layer.translate(-QPointF(area.topLeft()));
                   paintKnobAndTitle(layer, knob, tw, rtl);
               });
    painter.restore();
}

void StartPrompt::paintKnobAndTitle(QPainter& painter, const QRectF& knob, double tw,
                                    bool rtl) const {
    const Palette& p = theme_.palette;
    const QColor accent = theme_.accent().color(1.0);
    painter.save();
    painter.translate(knob.center());
    painter.scale(knobScale_.value(), knobScale_.value());
    painter.translate(-knob.center());
    painter.setPen(Qt::NoPen);
    QColor fill = accent;
    fill.setAlphaF(float(hoverOpacity_.value()));
    painter.setBrush(fill);
    painter.drawEllipse(knob);
    QColor ring = accent;
    ring.setAlphaF(0.4f);
    painter.setPen(QPen(ring, kRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(
        knob.adjusted(kRingWidth / 2, kRingWidth / 2, -kRingWidth / 2, -kRingWidth / 2));
    const StartPromptFace f = face();
    if (f.mark == StartPromptFace::Mark::spinner) {
        const QRectF spin(knob.center() - QPointF(kSpinnerSide / 2, kSpinnerSide / 2),
                          QSizeF(kSpinnerSide, kSpinnerSide));
        QPen pen(p.accentInk.color(1.0), 2, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawArc(spin.adjusted(1, 1, -1, -1), int(-spinnerAngle_ * 16), 270 * 16);
    } else {
        const QRectF glyph(knob.center() - QPointF(kSymbolSizePx / 2, kSymbolSizePx / 2),
                           QSizeF(kSymbolSizePx, kSymbolSizePx));
        paintSymbol(painter, f.symbol.toStdString(), glyph, p.accentInk.color(1.0));
    }
    painter.restore();

    // The title beside it, one line; while it changes, the old one fades into the new one.
    QFont font = Face::system(kTitleSizePx, Face::Weight::medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kTitleTrackingPx);
    painter.setFont(font);
    painter.setPen(p.ink.color(1.0));
    const double shown = titleFade_.value();
    auto title = [&](const QString& words, double opacity) {
        const double width = QFontMetricsF(font).horizontalAdvance(words);
        const double tx = rtl ? knob.left() - knobTitleGap - width : knob.right() + knobTitleGap;
        painter.setOpacity(opacity);
        painter.drawText(QRectF(tx, knob.top(), width + 2, knob.height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute | Qt::TextSingleLine,
                         words);
    };
    if (shown < 1 && !previousTitle_.isEmpty()) title(previousTitle_, 1 - shown);
    title(text(), shown);
    painter.setOpacity(1);
    (void)tw;
}

void StartPrompt::enterEvent(QEnterEvent*) {
    setHovering(true);
}

void StartPrompt::leaveEvent(QEvent*) {
    setHovering(false);
}

void StartPrompt::showEvent(QShowEvent*) {
    turning_.start();
}

void StartPrompt::hideEvent(QHideEvent*) {
    FrameClock::shared().unsubscribe(this);
    turning_.stop();
}

bool StartPrompt::hitButton(const QPoint& pos) const {
    QPainterPath area;
    area.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    return area.contains(pos);
}

}  // namespace ondrel
