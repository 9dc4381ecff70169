#include "app/views/rows/strip_parts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/views/kit/interaction.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/rows/strip_texts.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"
#include "uikit/blur.h"
#include "uikit/motion.h"

namespace ondrel {

namespace {

// The speaker with a slash, on the 256-unit grid of the icon set.
const char* const kMutedSpeaker =
    "M192,152V104a8,8,0,0,1,16,0v48a8,8,0,0,1-16,0Zm40-72a8,8,0,0,0-8,8v80a8,8,0,0,0,16,0V88A8,"
    "8,0,0,0,232,80ZM221.92,210.62a8,8,0,1,1-11.84,10.76L168,175.09V224a8,8,0,0,1-12.91,6.31L85."
    "25,176H40a16,16,0,0,1-16-16V96A16,16,0,0,1,40,80H81.55L50.08,45.38A8,8,0,0,1,61.92,34.62ZM1"
    "52,157.49,96.1,96H40v64H88a7.94,7.94,0,0,1,4.91,1.69L152,207.64ZM125.06,69.31l26.94-21v58.4"
    "7a8,8,0,0,0,16,0V32a8,8,0,0,0-12.91-6.31l-39.85,31a8,8,0,0,0,9.82,12.63Z";

const RGB kInk = Desk::theme().palette.ink;
const RGB kWhite{255, 255, 255};

// Animations jump to their end with reduced motion (or with every animation off).
bool still() {
    return !Motion::animationsOn() || kitValues().reduceMotion;
}

}  // namespace

ChipPress::ChipPress(QAbstractButton* button) : button_(button) {
    spring_.reset(1);
    QObject::connect(button, &QAbstractButton::pressed, button, [this] { springTo(true); });
    QObject::connect(button, &QAbstractButton::released, button, [this] { springTo(false); });
}

ChipPress::~ChipPress() {
    FrameClock::shared().unsubscribe(this);
}

void ChipPress::springTo(bool down) {
    const double target = down ? 0.92 : 1.0;
    FrameClock& clock = FrameClock::shared();
    if (still()) {
        spring_.reset(target);
        clock.unsubscribe(this);
        button_->update();
        return;
    }
    spring_.setTarget(target);
    if (clock.subscribed(this)) return;
    lastTick_ = -1;
    clock.subscribe(this, [this](double now) {
        spring_.step(lastTick_ < 0 ? 1.0 / 60 : std::min(now - lastTick_, 0.1));
        lastTick_ = now;
        if (spring_.settled()) {
            spring_.reset(spring_.target());
            FrameClock::shared().unsubscribe(this);
        }
        button_->update();
    });
}

StripChip::StripChip(std::function<void()> solo, std::function<bool()> soloed, QWidget* parent)
    : QAbstractButton(parent), solo_(std::move(solo)), soloed_(std::move(soloed)) {
    installKitAccessibility();
    setFixedSize(side + 10, side + 10);  // room for the solo glow
    clickable(this);
}

QString StripChip::soloActionName() const {
    const bool soloed = soloed_ ? soloed_() : look_.soloedHere;
    return QString::fromStdString(soloed ? ondrel::tr("Hear the others again")
                                         : ondrel::tr("Hear only this"));
}

void StripChip::setLook(const Look& look) {
    const auto same = [](const OutputGlyphChoice& a, const OutputGlyphChoice& b) {
        return a.symbol == b.symbol && a.kind == b.kind && a.size == b.size;
    };
    if (look.muted == look_.muted && look.attention == look_.attention &&
        look.soloedHere == look_.soloedHere && look.live == look_.live &&
        look.priming == look_.priming && look.hue == look_.hue && same(look.glyph, look_.glyph)) {
        return;
    }
    // Muting and soloing ease from the look before; nothing else does.
    const bool eases = look.muted != look_.muted || look.soloedHere != look_.soloedHere;
    if (eases) {
        from_ = look_;
        change_.setTarget(0, 0);
        change_.setTarget(1, still() || !isVisible() ? 0 : 0.2);
    }
    look_ = look;
    ++lookVersion_;
    update();
}

QColor StripChip::glyphColor(const Look& look) {
    if (look.muted || look.attention) return StripColors::faultRed;
    if (look.live || look.priming) {
        return look.priming ? Desk::theme().palette.priming.color() : look.hue.color();
    }
    return kInk.color(0.45);
}

QColor StripChip::fill(const Look& look) {
    if (look.muted || look.attention)
        return QColor::fromRgbF(255 / 255.f, 105 / 255.f, 97 / 255.f, 0.16f);
    if (look.soloedHere) return look.hue.color(0.24);
    if (look.live || look.priming) {
        return (look.priming ? Desk::theme().palette.priming : look.hue).color(0.16);
    }
    return kInk.color(0.05);
}

void StripChip::paintEvent(QPaintEvent*) {
    QPainter widgetPainter(this);
    const double t = change_.value();
    if (t >= 1 && !press_.moving()) {
        picture_.paint(widgetPainter, size(), pictureKey(lookVersion_, press_.scale() != 1),
                       [this](QPainter& painter) { paintLook(painter, look_); });
        return;
    }
    // Moving: the look before fades out under the new one.
    if (t < 1) {
        widgetPainter.setOpacity(1 - t);
        paintLook(widgetPainter, from_);
        widgetPainter.setOpacity(t);
    }
    paintLook(widgetPainter, look_);
}

void StripChip::paintLook(QPainter& painter, const Look& look) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double scale = press_.scale();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    const QRectF circle(centre.x() - side / 2.0, centre.y() - side / 2.0, side, side);
    if (look.soloedHere) {
        // The glow: rings of the hue fading out to five pixels.
        for (int i = 5; i >= 1; --i) {
            painter.setPen(QPen(look.hue.color(0.45 * (6 - i) / 12.0), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(circle.adjusted(-i, -i, i, i));
        }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill(look));
    painter.drawEllipse(circle);
    const double rim = look.soloedHere ? 1.5 : 0.5;
    painter.setPen(QPen(look.soloedHere ? look.hue.color(1) : kWhite.color(0.08), rim));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2));
    const QColor ink = glyphColor(look);
    if (look.muted) {
        const QRectF square(centre.x() - 7.5, centre.y() - 7.5, 15, 15);
        painter.fillPath(phosphorPath(kMutedSpeaker, square), ink);
    } else {
        paintOutputGlyph(painter, look.glyph, centre, ink);
    }
    painter.restore();
}

void StripChip::mousePressEvent(QMouseEvent* event) {
    const bool soloClick =
        event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier));
    if (soloClick && hitButton(event->position().toPoint())) {
        if (solo_) solo_();
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

bool StripChip::hitButton(const QPoint& pos) const {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= side * side / 4.0;
}

DelayReadout::DelayReadout(QWidget* parent) : QWidget(parent) {
    setFixedHeight(16);
    setLayoutDirection(Qt::LeftToRight);
    setMs(0);
}

void DelayReadout::setMs(long long ms) {
    const QString number = Strip::delayNumber(ms);
    if (number == number_ && ms == ms_) return;
    ms_ = ms;
    number_ = number;
    update();
}

void DelayReadout::paintEvent(QPaintEvent*) {
    QPainter widgetPainter(this);
    const QColor numberInk = kInk.color(ms_ != 0 ? 0.9 : 0.6);
    picture_.paint(
        widgetPainter, size(), textPictureKey(number_, numberInk.rgba()), [&](QPainter& painter) {
            painter.setRenderHint(QPainter::TextAntialiasing);
            const QFont numberFont = Face::systemMono(12, Face::Weight::medium);
            const QFont unitFont = Face::systemMono(10.5);
            const QFontMetricsF numberMetrics(numberFont), unitMetrics(unitFont);
            const QString unit = QStringLiteral("ms");
            const double total =
                numberMetrics.horizontalAdvance(number_) + 2 + unitMetrics.horizontalAdvance(unit);
            const double baseline =
                (height() + numberMetrics.ascent() - numberMetrics.descent()) / 2;
            double x = (width() - total) / 2;
            painter.setFont(numberFont);
            painter.setPen(numberInk);
            painter.drawText(QPointF(x, baseline), number_);
            x += numberMetrics.horizontalAdvance(number_) + 2;
            painter.setFont(unitFont);
            painter.setPen(kInk.color(0.5));
            painter.drawText(QPointF(x, baseline), unit);
        });
}

StripStatusLine::StripStatusLine(QWidget* parent) : QAbstractButton(parent) {
    setFixedHeight(11);
    setFocusPolicy(Qt::NoFocus);
}

void StripStatusLine::setStatus(const QString& text, const QColor& color, bool clickable) {
    if (text == this->text() && color == color_ && clickable == clickable_) return;
    setText(text);
    color_ = color;
    clickable_ = clickable;
    setEnabled(clickable);
    ondrel::clickable(this, clickable);
    if (!clickable) unsetCursor();
    update();
}

FittedText StripStatusLine::fitted() const {
    QFont font = Face::system(10, Face::Weight::medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return fitText(font, text(), std::max(0, width()));
}

void StripStatusLine::paintEvent(QPaintEvent*) {
    QPainter widgetPainter(this);
    picture_.paint(widgetPainter, size(), textPictureKey(text(), color_.rgba(), layoutDirection()),
                   [this](QPainter& painter) {
                       const FittedText fit = fitted();
                       painter.setFont(fit.font);
                       painter.setPen(color_);
                       painter.drawText(rect(), Qt::AlignCenter, fit.text);
                   });
}

StripMeter::StripMeter(std::function<double(double)> level, QWidget* parent)
    : QWidget(parent), level_(std::move(level)) {
    setFixedWidth(8);
    setContentsMargins(0, 12, 0, 12);
}

StripMeter::~StripMeter() {
    FrameClock::shared().unsubscribe(this);
}

void StripMeter::setColor(RGB color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void StripMeter::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    // A still meter shows nothing lit and holds no peak; the next start begins afresh.
    hold_ = PeakHold{};
    shownLevel_ = 0;
    shown_ = DeskMeter::Shown{};
    syncClock();
    update();
}

void StripMeter::showEvent(QShowEvent*) {
    syncClock();
}

void StripMeter::hideEvent(QHideEvent*) {
    syncClock();
}

void StripMeter::syncClock() {
    FrameClock& clock = FrameClock::shared();
    if (!running_ || !isVisible()) {
        clock.unsubscribe(this);
        return;
    }
    if (clock.subscribed(this)) return;
    // Every meter of a frame reads its level at the frame's time, so the model works the levels
    // out once for all of them; the meter is drawn again only when it shows something else.
    clock.subscribe(
        this,
        [this](double now) {
            shownLevel_ = DeskMeter::advance(hold_, level_ ? level_(now) : 0, now);
            const DeskMeter::Shown shown =
                DeskMeter::shown(meterArea().height(), shownLevel_, hold_.value);
            if (shown == shown_) return;
            shown_ = shown;
            update();
        },
        this);
}

QRectF StripMeter::meterArea() const {
    return QRectF(rect()).adjusted(0, 12, 0, -12);
}

void StripMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DeskMeter::paintLevels(painter, meterArea(), shownLevel_, hold_.value, color_, width());
}

StripHandle::StripHandle(QWidget* parent) : QWidget(parent) {
    setFixedHeight(12);
    grabbable(this);
}

void StripHandle::setCapsule(bool shown) {
    capsule_.setTarget(shown ? 1 : 0, still() || !isVisible() ? 0 : 0.15);
}

void StripHandle::paintEvent(QPaintEvent*) {
    const double shown = capsule_.value();
    if (shown <= 0) return;
    QPainter painter(this);
    painter.setOpacity(shown);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInk.color(0.22));
    const QRectF capsule((width() - 18) / 2.0, (height() - 3) / 2.0, 18, 3);
    painter.drawRoundedRect(capsule, 1.5, 1.5);
}

ReconnectPill::ReconnectPill(QWidget* parent) : QAbstractButton(parent) {
    setText(QString::fromStdString(ondrel::tr("Reconnect")));
    clickable(this);
    resize(sizeHint());
    hide();
    presence_.setOnFrame([this] {
        if (presence_.target() == 0 && presence_.value() <= 0) hide();
    });
}

void ReconnectPill::setPresent(bool present, bool animated) {
    if (present) show();
    presence_.setTarget(present ? 1 : 0, animated && !still() ? 0.2 : 0);
    if (!present && presence_.value() <= 0) hide();
}

void ReconnectPill::setLook(RGB hue, bool bandDismissed) {
    if (hue == hue_ && bandDismissed == bandDismissed_) return;
    hue_ = hue;
    bandDismissed_ = bandDismissed;
    update();
}

QSize ReconnectPill::sizeHint() const {
    if (hint_.isValid() && text() == hintText_) return hint_;
    const double textWidth =
        QFontMetricsF(Face::system(11.5, Face::Weight::semibold)).horizontalAdvance(text());
    hintText_ = text();
    hint_ = QSize(int(std::ceil(14 + 11 + 6 + textWidth + 14)), 36);
    return hint_;
}

void ReconnectPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole = QRectF(rect());
    const double presence = presence_.value();
    painter.setOpacity(presence);
    const double scale = press_.scale() * (0.94 + 0.06 * presence);
    painter.translate(whole.center());
    painter.scale(scale, scale);
    painter.translate(-whole.center());
    const QRectF capsule = whole.adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor ink = bandDismissed_ ? kInk.color(0.62) : hue_.color(1);
    const QColor border = bandDismissed_ ? kInk.color(0.14) : hue_.color(0.45);
    painter.setBrush(RGB{23, 23, 27}.color(0.9));
    painter.setPen(QPen(border, bandDismissed_ ? 0.5 : 1));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    const QFont font = Face::system(11.5, Face::Weight::semibold);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text());
    const double contentWidth = 11 + 6 + textWidth;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double start = (whole.width() - contentWidth) / 2;
    const double iconX = rtl ? start + textWidth + 6 : start;
    const double textX = rtl ? start : start + 11 + 6;
    paintSymbol(painter, "arrow.clockwise", QRectF(iconX, whole.center().y() - 5.5, 11, 11), ink);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(textX, 0, textWidth + 1, whole.height()), Qt::AlignVCenter, text());
}

}  // namespace ondrel
