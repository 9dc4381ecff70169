#include "stagekit/cards/card_chrome.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "stagekit/cards/stage_glass.h"

namespace ondrel {

namespace {

// The switch's timing curve: a quick start that settles gently.
const QEasingCurve& switchCurve() {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.2, 0.9), QPointF(0.25, 1.0), QPointF(1, 1));
        return c;
    }();
    return curve;
}

}  // namespace

// The old card's last picture, fading out over the new one; it takes no clicks.
class CardChrome::Leaving : public QWidget {
  public:
    explicit Leaving(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    QPixmap picture;
    QPoint at;
    double opacity = 1;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity);
        p.drawPixmap(at, picture);
    }
};

CardChrome::CardChrome(QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), leaving_(new Leaving(this)) {
    setObjectName("cardChrome");
    leaving_->setObjectName("leavingCard");
    layout_->setContentsMargins(padX, padY, padX, padY);
    layout_->setSpacing(0);
}

CardChrome::~CardChrome() {
    FrameClock::shared().unsubscribe(this);
}

void CardChrome::setContent(QWidget* content, Transition transition) {
    QPixmap picture;
    QPoint at;
    if (content_) {
        const bool animate = transition != Transition::none && Motion::animationsOn() &&
                             content_->isVisible() && !content_->size().isEmpty();
        if (animate) {
            // The card as it stands now (a switch already running is taken at rest).
            content_->setGraphicsEffect(nullptr);
            picture = content_->grab();
            at = content_->pos();
        }
        // Out of the tree at once (a control of the old card may still be running its click).
        layout_->removeWidget(content_);
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    content_ = content;
    if (content_) layout_->addWidget(content_);
    if (picture.isNull() || !content_) {
        finish();
        return;
    }
    transition_ = kitValues().reduceMotion ? Transition::fade : transition;
    const double now = FrameClock::shared().now();
    fade_ = Fade{0, 1, now, 0, switchSeconds, true};
    switching_ = true;
    leaving_->picture = picture;
    leaving_->at = at;
    leaving_->setGeometry(rect());
    leaving_->show();
    leaving_->raise();
    content_->setGraphicsEffect(new QGraphicsOpacityEffect(content_));
    step();
    FrameClock::shared().subscribe(this, [this](double) { step(); });
}

double CardChrome::progress() const {
    if (!switching_) return 1;
    return switchCurve().valueForProgress(fade_.at(FrameClock::shared().now()));
}

double CardChrome::rise() const {
    return switching_ && transition_ == Transition::rise ? riseFrom * (1 - progress()) : 0;
}

void CardChrome::step() {
    if (!switching_) return;
    if (fade_.done(FrameClock::shared().now()) || !content_) {
        finish();
        return;
    }
    const double e = progress();
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect()))
        effect->setOpacity(std::clamp(e, 0.0, 1.0));
    // The new card stands lower by the rise; the frame keeps its height.
    const int down = static_cast<int>(std::lround(rise()));
    layout_->setContentsMargins(padX, padY + down, padX, padY - down);
    leaving_->setGeometry(rect());
    leaving_->opacity = std::clamp(1 - e, 0.0, 1.0);
    leaving_->update();
}

void CardChrome::finish() {
    FrameClock::shared().unsubscribe(this);
    switching_ = false;
    transition_ = Transition::none;
    layout_->setContentsMargins(padX, padY, padX, padY);
    leaving_->hide();
    leaving_->picture = QPixmap();
    if (content_) content_->setGraphicsEffect(nullptr);
}

void CardChrome::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The glass is laid as a picture: a card's text changing (a speaker being dragged) repaints
    // the glass under it, and its gradients and rim cost far more than the text.
    const KitValues& kit = kitValues();
    glass_.paint(
        p, size(), pictureKey(kit.reduceTransparency, kit.increasedContrast), [this](QPainter& g) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            paintStageGlass(g, shape, true);
        });
}

}  // namespace ondrel
