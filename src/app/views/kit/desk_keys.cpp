#include "app/views/kit/desk_keys.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/views/kit/text_line.h"
#include "stagekit/face.h"
#include "uikit/blur.h"

namespace ondrel {

namespace {

const RGB deskInk{246, 246, 248};
const RGB deskAccent{120, 204, 180};
const RGB amber{235, 180, 80};
constexpr int glowRoom = 14;

// One half of the split pair: text in the given colour on an optional backing.
// Its look eases between off and on (the equaliser on, or sync wanted) in 0.2 s.
class SplitKey : public QAbstractButton {
  public:
    explicit SplitKey(QWidget* parent) : QAbstractButton(parent) {}
    FittedText fitted() const { return DeskSplitKeys::shownWord(*this); }
    QColor inkOff, inkOn;
    QColor backingOff = Qt::transparent, backingOn = Qt::transparent;
    Tween lit{this, 0.0, 0.2};

  protected:
    void paintEvent(QPaintEvent*) override {
        const double t = lit.value();
        auto mix = [t](const QColor& a, const QColor& b) {
            auto f = [t](float x, float y) { return float(x + (y - x) * t); };
            return QColor::fromRgbF(f(a.redF(), b.redF()), f(a.greenF(), b.greenF()),
                                    f(a.blueF(), b.blueF()), f(a.alphaF(), b.alphaF()));
        };
        const QColor backing = mix(backingOff, backingOn);
        const QColor ink = mix(inkOff, inkOn);
        QPainter widgetPainter(this);
        picture_.paint(widgetPainter, size(),
                       textPictureKey(text(), backing.rgba(), ink.rgba(), layoutDirection()),
                       [&](QPainter& painter) {
                           painter.fillRect(rect(), backing);
                           // A longer word (a translation) shrinks to its half.
                           const FittedText fit = fitted();
                           painter.setFont(fit.font);
                           painter.setPen(ink);
                           painter.drawText(rect(), Qt::AlignCenter, fit.text);
                       });
    }

  private:
    CachedPicture picture_;
};

}  // namespace

RGB liftedQuarter(RGB lit) {
    auto lift = [](double c) { return std::round(c + (255 - c) * 0.25); };
    return {lift(lit.r), lift(lit.g), lift(lit.b)};
}

void paintDeskKey(QPainter& painter, const QRectF& rect, const QString& label, double on, RGB lit,
                  double pressed) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (pressed != 0) {
        painter.translate(rect.center() + QPointF(0, pressed));
        painter.scale(1 - 0.05 * pressed, 1 - 0.05 * pressed);
        painter.translate(-rect.center());
    }
    QPainterPath shape;
    shape.addRoundedRect(rect, 6, 6);
    // The dark key, with the lit one laid over it as it comes on.
    auto look = [&](bool lit_up) {
        if (lit_up)
            paintShadow(painter, shape, lit.color(0.6), 7, {0, 0}, QStringLiteral("deskkey-on"));
        else
            paintShadow(painter, shape, QColor::fromRgbF(0, 0, 0, 0.55f), 2, {0, 2},
                        QStringLiteral("deskkey-off"));
        QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
        fill.setColorAt(0, lit_up ? liftedQuarter(lit).color() : RGB{45, 46, 52}.color());
        fill.setColorAt(1, lit_up ? lit.color() : RGB{30, 31, 35}.color());
        painter.fillPath(shape, fill);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, lit_up ? 0.3f : 0.14f), 0.5));
        painter.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), 5.75, 5.75);
        painter.setFont(Face::systemMono(11, Face::Weight::medium));
        painter.setPen(lit_up ? QColor::fromRgbF(0, 0, 0, 0.8f) : deskInk.color(0.7));
        painter.drawText(rect, Qt::AlignCenter, label);
    };
    if (on < 1) look(false);
    if (on > 0) {
        painter.setOpacity(on);
        look(true);
    }
    painter.restore();
}

DeskKeyButton::DeskKeyButton(const QString& label, RGB lit, QSize size, QWidget* parent)
    : QAbstractButton(parent), lit_(lit) {
    setText(label);
    setFixedSize(size + QSize(2 * glowRoom, 2 * glowRoom));  // room for the glow and the shadow
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::pressed, this, [this] { press(true); });
    connect(this, &QAbstractButton::released, this, [this] { press(false); });
}

DeskKeyButton::~DeskKeyButton() {
    FrameClock::shared().unsubscribe(this);
}

void DeskKeyButton::setOn(bool on) {
    on_ = on;
    lit_in_.setTarget(on ? 1.0 : 0.0);
}

void DeskKeyButton::press(bool down) {
    pressed_.setTarget(down ? 1.0 : 0.0);
    if (!Motion::animationsOn()) {
        pressed_.reset(pressed_.target());
        update();
        return;
    }
    if (FrameClock::shared().subscribed(this)) return;
    double last = FrameClock::shared().now();
    FrameClock::shared().subscribe(this, [this, last](double now) mutable {
        pressed_.step(now - last);
        last = now;
        update();
        if (pressed_.settled()) FrameClock::shared().unsubscribe(this);
    });
}

void DeskKeyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintDeskKey(painter, QRectF(rect()).adjusted(glowRoom, glowRoom, -glowRoom, -glowRoom), text(),
                 lit_in_.value(), lit_, pressed_.value());
}

FittedText DeskSplitKeys::shownWord(const QAbstractButton& key) {
    QFont font = Face::system(10.5, Face::Weight::semibold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.84);
    return fitText(font, key.text(), std::max(0, key.width() - 6), 0.7);
}

SplitWidths DeskSplitKeys::widths(double room) {
    const int eq = std::min(int(std::floor((room - 1) * 40 / 84)), 40);
    const int sync = std::min(int(room - 1 - eq), 44);
    // A room under one pixel leaves no room for either key.
    return {std::max(eq, 0), std::max(sync, 0)};
}

DeskSplitKeys::DeskSplitKeys(double room, std::function<void()> openEQ, std::function<void()> sync,
                             QWidget* parent)
    : QWidget(parent), eq_(new SplitKey(this)), sync_(new SplitKey(this)) {
    widths_ = widths(room);
    setFixedSize(widths_.eq + 1 + widths_.sync, 26);
    placeKeys();
    eq_->setText(QCoreApplication::translate("DeskSplitKeys", "EQ"));
    eq_->setCursor(Qt::PointingHandCursor);
    connect(eq_, &QAbstractButton::clicked, this, [openEQ] {
        if (openEQ) openEQ();
    });
    connect(sync_, &QAbstractButton::clicked, this, [sync] {
        if (sync) sync();
    });
    // Both keys are clipped to the shared capsule.
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(0, 0, width(), 26), 13, 13);
    setMask(QRegion(capsule.toFillPolygon().toPolygon()));
    setState(State{});
}

void DeskSplitKeys::setState(const State& state) {
    // Set again on every change of the rows while sending: the same state paints nothing.
    if (stateSet_ && state == state_) return;
    stateSet_ = true;
    state_ = state;
    auto* eq = static_cast<SplitKey*>(eq_);
    eq->inkOff = deskInk.color(0.6);
    eq->inkOn = deskInk.color(1.0);
    eq->backingOff = Qt::transparent;
    eq->backingOn = state.color.color(0.3);
    eq->lit.setTarget(state.eqOn ? 1.0 : 0.0);
    eq->setToolTip(state.eqHelp);

    auto* sync = static_cast<SplitKey*>(sync_);
    sync->setText(state.isReference ? QCoreApplication::translate("DeskSplitKeys", "REF")
                                    : QCoreApplication::translate("DeskSplitKeys", "SYNC"));
    // The reference is a fixed accent marker; otherwise amber while sync is wanted.
    sync->inkOff = state.isReference ? deskAccent.color(1.0) : deskInk.color(0.6);
    sync->inkOn = state.isReference ? deskAccent.color(1.0) : amber.color(1.0);
    sync->backingOff = Qt::transparent;
    sync->backingOn = state.isReference ? QColor(Qt::transparent) : amber.color(0.22);
    sync->lit.setTarget(state.wantsSync ? 1.0 : 0.0);
    const bool pressable = !state.isReference && state.syncEnabled;
    sync->setEnabled(pressable);
    sync->setCursor(pressable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    sync->setToolTip(state.syncHelp);
    // Dimmed only when a plain output cannot be brought into sync.
    if (!(state.isReference || state.syncEnabled)) {
        for (QColor* c : {&sync->inkOff, &sync->inkOn, &sync->backingOn})
            c->setAlphaF(c->alphaF() * 0.45f);
    }
    update();
    eq_->update();
    sync_->update();
}

// EQ on the leading side, SYNC on the trailing one: mirrored when reading right to left.
void DeskSplitKeys::placeKeys() {
    if (layoutDirection() == Qt::RightToLeft) {
        sync_->setGeometry(0, 0, widths_.sync, 26);
        eq_->setGeometry(widths_.sync + 1, 0, widths_.eq, 26);
    } else {
        eq_->setGeometry(0, 0, widths_.eq, 26);
        sync_->setGeometry(widths_.eq + 1, 0, widths_.sync, 26);
    }
}

void DeskSplitKeys::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) placeKeys();
    QWidget::changeEvent(event);
}

void DeskSplitKeys::paintEvent(QPaintEvent*) {
    QPainter widgetPainter(this);
    const QRect first = layoutDirection() == Qt::RightToLeft ? sync_->geometry() : eq_->geometry();
    const int divider = first.right() + 1;
    picture_.paint(widgetPainter, size(), pictureKey(divider), [this, divider](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = QRectF(rect());
        QPainterPath shape;
        shape.addRoundedRect(capsule, 13, 13);
        painter.fillPath(shape, deskInk.color(0.05));
        painter.fillRect(QRectF(divider, 0, 1, 26), deskInk.color(0.12));
        painter.setPen(QPen(deskInk.color(0.1), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), 12.5, 12.5);
    });
}

}  // namespace ondrel
