#include "app/views/apps/mixer_tab_switch.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include "app/views/kit/interaction.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

struct Sizes {
    int track;
    int segment;
    int space;
    double font;
};

Sizes sizes(MixerTabSwitch::Placement placement) {
    return placement == MixerTabSwitch::Placement::window ? Sizes{34, 28, 16, 13}
                                                          : Sizes{32, 26, 0, 12.5};
}

QFont titleFont(MixerTabSwitch::Placement placement) {
    QFont font = Face::system(sizes(placement).font, Face::Weight::medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.1);
    return font;
}

// One segment: its title over the hover fill; the lens is the switch's own.
class Segment : public QAbstractButton {
  public:
    Segment(MixerTab tab, MixerTabSwitch* owner, const Theme* theme,
            MixerTabSwitch::Placement placement)
        : QAbstractButton(owner), tab_(tab), owner_(owner), theme_(theme), placement_(placement) {
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        setText(QString::fromStdString(title(tab)));
        setAccessibleName(text());
        const Sizes s = sizes(placement);
        setFixedHeight(s.segment);
        if (placement == MixerTabSwitch::Placement::window) {
            setFixedWidth(
                int(std::ceil(QFontMetricsF(titleFont(placement)).horizontalAdvance(text()))) +
                2 * s.space);
        } else {
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }
        clickable(this, true);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool on = owner_->selection() == tab_;
        const bool paper = theme_->palette.isPaper;
        const QRectF area = QRectF(rect());
        if (!on && underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme_->palette.ink.color(paper ? 0.035 : 0.038));
            painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        }
        const double opacity = on             ? 1.0
                               : underMouse() ? (paper ? 0.86 : 0.74)
                                              : (paper ? 0.76 : 0.64);
        painter.setPen(theme_->palette.ink.color(opacity));
        painter.setFont(titleFont(placement_));
        painter.drawText(area, Qt::AlignCenter, text());
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
        return QAbstractButton::event(event);
    }

  private:
    MixerTab tab_;
    MixerTabSwitch* owner_;
    const Theme* theme_;
    MixerTabSwitch::Placement placement_;
};

}  // namespace

MixerTabSwitch::MixerTabSwitch(const Theme& theme, Placement placement,
                               std::function<void(MixerTab)> choose, QWidget* parent)
    : QWidget(parent), theme_(theme), placement_(placement), choose_(std::move(choose)) {
    const Sizes s = sizes(placement);
    setFixedHeight(s.track);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QString::fromStdString(ondrel::tr("Mixer")));
    setToolTip(QString::fromStdString(ondrel::tr("Outputs Ctrl+1 · Apps Ctrl+2")));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(0);
    for (MixerTab tab : {MixerTab::outputs, MixerTab::apps}) {
        auto* segment = new Segment(tab, this, &theme_, placement);
        connect(segment, &QAbstractButton::clicked, this, [this, tab] {
            segments_[tab == MixerTab::outputs ? 0 : 1]->setChecked(selection_ == tab);
            this->choose(tab);
        });
        segments_[tab == MixerTab::outputs ? 0 : 1] = segment;
        row->addWidget(segment, placement == Placement::panel ? 1 : 0);
    }
    if (placement == Placement::window)
        setFixedWidth(6 + segments_[0]->width() + segments_[1]->width());
    lens_.reset(0);
    setSelection(MixerTab::outputs);
}

MixerTabSwitch::~MixerTabSwitch() {
    FrameClock::shared().unsubscribe(this);
}

QAbstractButton* MixerTabSwitch::segment(MixerTab tab) const {
    return segments_[tab == MixerTab::outputs ? 0 : 1];
}

void MixerTabSwitch::setSelection(MixerTab tab) {
    const bool changed = tab != selection_;
    selection_ = tab;
    segments_[0]->setChecked(tab == MixerTab::outputs);
    segments_[1]->setChecked(tab == MixerTab::apps);
    const double target = tab == MixerTab::apps ? 1.0 : 0.0;
    if (changed) {
        moveLens(target);
    } else if (lens_.target() != target) {
        FrameClock::shared().unsubscribe(this);
        lens_.reset(target);
    }
    ownChoice_ = false;
    for (QAbstractButton* s : segments_) s->update();
    update();
}

void MixerTabSwitch::setTheme(const Theme& theme) {
    theme_ = theme;
    update();
    for (QAbstractButton* s : segments_) s->update();
}

void MixerTabSwitch::choose(MixerTab tab) {
    if (tab == selection_) return;
    ownChoice_ = true;
    if (choose_) choose_(tab);
    ownChoice_ = false;
}

// A choice made here moves the lens on the switch's own spring; one from elsewhere (a menu
// command, the palette) on the desk switch's, which the tabs' cross-fade also follows.
void MixerTabSwitch::moveLens(double target) {
    if (ownChoice_)
        lens_.retune(0.34, 0.82);
    else
        lens_.retune(0.44, 0.88);
    lens_.setTarget(target);
    if (!Motion::animationsOn() || !isVisible()) {
        FrameClock::shared().unsubscribe(this);
        lens_.reset(target);
        update();
        return;
    }
    if (FrameClock::shared().subscribed(this)) return;
    double last = FrameClock::shared().now();
    FrameClock::shared().subscribe(this, [this, last](double now) mutable {
        lens_.step(now - last);
        last = now;
        if (lens_.settled()) {
            lens_.reset(lens_.target());
            FrameClock::shared().unsubscribe(this);
        }
        update();
    });
}

bool MixerTabSwitch::lensMoving() const {
    return FrameClock::shared().subscribed(this);
}

bool MixerTabSwitch::step(int delta) {
    const int at = selection_ == MixerTab::outputs ? 0 : 1;
    const int next = at + delta;
    if (next == 0 || next == 1) choose(next == 0 ? MixerTab::outputs : MixerTab::apps);
    return true;
}

void MixerTabSwitch::keyPressEvent(QKeyEvent* event) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        const int delta = (event->key() == Qt::Key_Right) != rtl ? 1 : -1;
        step(delta);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MixerTabSwitch::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

QRectF MixerTabSwitch::segmentRect(MixerTab tab) const {
    return QRectF(segment(tab)->geometry());
}

QRectF MixerTabSwitch::lensRect() const {
    const QRectF from = segmentRect(MixerTab::outputs);
    const QRectF to = segmentRect(MixerTab::apps);
    const double t = lens_.value();
    return QRectF(from.left() + (to.left() - from.left()) * t, from.top(),
                  from.width() + (to.width() - from.width()) * t, from.height());
}

void MixerTabSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool paper = theme_.palette.isPaper;
    const QRectF track = QRectF(rect());
    const double trackInk =
        placement_ == Placement::window ? (paper ? 0.045 : 0.05) : (paper ? 0.06 : 0.07);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme_.palette.ink.color(trackInk));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const QRectF lens = lensRect();
    const double r = lens.height() / 2;
    painter.setBrush(QColor(0, 0, 0, int(255 * (paper ? 0.10 : 0.35) / 3)));
    for (int i = 1; i <= 3; ++i)
        painter.drawRoundedRect(
            lens.translated(0, 1).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), r, r);
    painter.setBrush(paper ? QColor(Qt::white) : theme_.palette.ink.color(0.14));
    painter.drawRoundedRect(lens, r, r);
}

}  // namespace ondrel
