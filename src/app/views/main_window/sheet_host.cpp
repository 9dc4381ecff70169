#include "app/views/main_window/sheet_host.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

#include "app/views/kit/wheel_hub.h"
#include "uikit/motion.h"

namespace ondrel {

namespace {

constexpr int kEntranceMs = 220;
// The dimming over the window's content at its full strength.
constexpr int kDimmingAlpha = 96;
constexpr int kTallestGap = 56;
constexpr int kLeastRoom = 200;

}  // namespace

SheetHost::SheetHost(QWidget* window, QWidget* covered) : QWidget(window), covered_(covered) {
    setObjectName("sheetHost");
    hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { keepFocus(now); });
}

SheetHost::~SheetHost() {
    // The widgets under us go after this body, moving the focus as they go: the host no longer
    // exists to keep it.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // Whoever asked for a sheet hears that it went.
    std::vector<Entry> entries = std::move(entries_);
    entries_.clear();
    for (Entry& entry : entries) {
        if (entry.onDismissed) entry.onDismissed();
    }
    if (covered_) setWheelCovered(covered_, false);
}

QWidget* SheetHost::top() const {
    return entries_.empty() ? nullptr : entries_.back().sheet.data();
}

bool SheetHost::holds(const QWidget* sheet) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [sheet](const Entry& e) { return e.sheet == sheet; });
}

int SheetHost::room() const {
    const int windowHeight = parentWidget() ? parentWidget()->height() : height();
    return std::max(kLeastRoom, windowHeight - kTallestGap);
}

QRect SheetHost::placement(QSize size, QSize hint, bool fixedWidth, int top) {
    const int widest = std::max(0, size.width() - 2 * sideInset);
    const int tallest = std::max(0, size.height() - top - sideInset);
    const int width = fixedWidth ? std::min(hint.width(), widest)
                                 : std::clamp(hint.width(), std::min(widest, 1), widest);
    const int height = std::clamp(hint.height(), 0, tallest);
    return QRect((size.width() - width) / 2, top, width, height);
}

void SheetHost::present(QWidget* sheet, bool dimmingCloses, std::function<void()> onDismissed) {
    if (!sheet) return;
    const bool first = entries_.empty();
    if (first) focusBefore_ = QApplication::focusWidget();
    auto same = std::find_if(entries_.begin(), entries_.end(),
                             [sheet](const Entry& e) { return e.sheet == sheet; });
    if (same != entries_.end()) {
        Entry entry = std::move(*same);
        entries_.erase(same);
        entries_.push_back(std::move(entry));
    } else {
        sheet->setParent(this);
        sheet->installEventFilter(this);
        entries_.push_back({sheet, dimmingCloses, std::move(onDismissed)});
    }
    follow();

    if (!Motion::animationsOn()) {
        dimming_ = 1;
        place(sheet);
        update();
        return;
    }
    // Fades in and slides down into place.
    auto* entrance = new QVariantAnimation(sheet);
    entrance->setStartValue(0.0);
    entrance->setEndValue(1.0);
    entrance->setDuration(kEntranceMs);
    entrance->setEasingCurve(QEasingCurve::OutCubic);
    const double dimmingFrom = first ? 0.0 : 1.0;
    QPointer<QWidget> guarded(sheet);
    auto* fade = new QGraphicsOpacityEffect(sheet);
    fade->setOpacity(0);
    sheet->setGraphicsEffect(fade);
    connect(
        entrance, &QVariantAnimation::valueChanged, this,
        [this, guarded, dimmingFrom](const QVariant& value) {
            const double t = value.toDouble();
            dimming_ = dimmingFrom + (1 - dimmingFrom) * t;
            if (guarded) {
                place(guarded, int(std::lround(-slideDistance * (1 - t))));
                if (auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(guarded->graphicsEffect()))
                    effect->setOpacity(t);
            }
            update();
        });
    // Drawn straight again once in place (the effect draws the sheet twice).
    connect(entrance, &QVariantAnimation::finished, this, [guarded] {
        if (guarded) guarded->setGraphicsEffect(nullptr);
    });
    entrance->start(QAbstractAnimation::DeleteWhenStopped);
}

// A sheet that leaves fades out and moves back up as it came; its place in the stack is gone
// at once (and its onDismissed has run), only its picture lingers.
void SheetHost::fadeOut(QWidget* sheet) {
    if (!Motion::animationsOn() || !sheet->isVisible()) {
        sheet->hide();
        sheet->deleteLater();
        return;
    }
    ++leaving_;
    sheet->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* fade = new QGraphicsOpacityEffect(sheet);
    sheet->setGraphicsEffect(fade);
    const QPoint from = sheet->pos();
    const double dimmingFrom = dimming_;
    const bool last = entries_.empty();
    auto* exit = new QVariantAnimation(sheet);
    exit->setStartValue(0.0);
    exit->setEndValue(1.0);
    exit->setDuration(kEntranceMs);
    exit->setEasingCurve(QEasingCurve::InCubic);
    QPointer<QWidget> guarded(sheet);
    connect(exit, &QVariantAnimation::valueChanged, this,
            [this, guarded, fade, from, dimmingFrom, last](const QVariant& value) {
                const double t = value.toDouble();
                if (last) dimming_ = dimmingFrom * (1 - t);
                if (guarded) {
                    fade->setOpacity(1 - t);
                    guarded->move(from - QPoint(0, int(std::lround(slideDistance * t))));
                }
                update();
            });
    connect(exit, &QVariantAnimation::finished, this, [this, guarded] {
        --leaving_;
        if (guarded) {
            guarded->hide();
            guarded->deleteLater();
        }
        if (entries_.empty() && leaving_ == 0) follow();
    });
    exit->start(QAbstractAnimation::DeleteWhenStopped);
}

void SheetHost::dismiss(QWidget* sheet) {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [sheet](const Entry& e) { return e.sheet == sheet; });
    if (found == entries_.end()) return;
    Entry entry = std::move(*found);
    entries_.erase(found);
    if (entry.sheet) {
        entry.sheet->removeEventFilter(this);
        fadeOut(entry.sheet);
    }
    follow();
    if (entry.onDismissed) entry.onDismissed();
}

void SheetHost::replace(QWidget* old, QWidget* sheet) {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [old](const Entry& e) { return e.sheet == old; });
    if (found == entries_.end() || !sheet || sheet == old) return;
    sheet->setParent(this);
    sheet->installEventFilter(this);
    found->sheet = sheet;
    if (old) {
        old->removeEventFilter(this);
        old->hide();
        old->deleteLater();
    }
    follow();
}

void SheetHost::dismissTop() {
    if (QWidget* sheet = top()) dismiss(sheet);
}

// Shows the top sheet and hides the others; covers the content while any is open.
void SheetHost::follow() {
    std::erase_if(entries_, [](const Entry& e) { return e.sheet.isNull(); });
    const bool open = !entries_.empty();
    if (covered_) setWheelCovered(covered_, open);
    if (!open) {
        if (leaving_ > 0) {
            // The last sheet is still fading out over the dimming; the host goes after it.
            if (covered_) setWheelCovered(covered_, false);
            return;
        }
        hide();
        dimming_ = 0;
        if (focusBefore_) focusBefore_->setFocus(Qt::OtherFocusReason);
        focusBefore_ = nullptr;
        return;
    }
    if (parentWidget()) setGeometry(parentWidget()->rect());
    for (size_t i = 0; i + 1 < entries_.size(); ++i) entries_[i].sheet->hide();
    QWidget* sheet = entries_.back().sheet;
    place(sheet);
    show();
    raise();
    sheet->show();
    sheet->raise();
    focusTop();
}

void SheetHost::place(QWidget* sheet, int slide) {
    // A sheet's contents margins are room around its card (for a drawn shadow): the card is
    // what is placed, and the margins lie outside it.
    const QMargins outside = sheet->contentsMargins();
    const bool fixedWidth = sheet->minimumWidth() == sheet->maximumWidth();
    const QSize hint = QSize(fixedWidth ? sheet->maximumWidth() : sheet->sizeHint().width(),
                             sheet->sizeHint().height())
                           .shrunkBy(outside);
    const QVariant asked = sheet->property(topProperty);
    const int top = asked.isValid() ? asked.toInt() : topInset;
    QRect rect = placement(size(), hint, fixedWidth, top);
    if (sheet->hasHeightForWidth()) {
        rect.setHeight(
            std::min(sheet->heightForWidth(rect.width()), std::max(0, height() - top - sideInset)));
    }
    sheet->setGeometry(rect.marginsAdded(outside).translated(0, slide));
}

// The sheet's first control takes the keyboard, unless the sheet already put it somewhere.
void SheetHost::focusTop() {
    QWidget* sheet = top();
    if (!sheet) return;
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == sheet || sheet->isAncestorOf(focus))) return;
    if (sheet->focusPolicy() != Qt::NoFocus) {
        sheet->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (QWidget* next = sheet->nextInFocusChain(); next && next != sheet;
         next = next->nextInFocusChain()) {
        if (!sheet->isAncestorOf(next)) break;
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(sheet) && next->isEnabled()) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    sheet->setFocus(Qt::OtherFocusReason);
}

// Focus that Tab moves into the covered content comes back to the sheet.
void SheetHost::keepFocus(QWidget* now) {
    if (!isOpen() || !now || !covered_) return;
    if (now == covered_ || covered_->isAncestorOf(now)) focusTop();
}

void SheetHost::resizeEvent(QResizeEvent*) {
    if (QWidget* sheet = top()) place(sheet);
}

bool SheetHost::eventFilter(QObject* watched, QEvent* event) {
    // A sheet whose content changes size is placed again.
    if (event->type() == QEvent::LayoutRequest && watched == top()) {
        place(top());
    }
    return QWidget::eventFilter(watched, event);
}

void SheetHost::mousePressEvent(QMouseEvent* event) {
    // Only the dimming gets here: the sheet takes its own clicks.
    event->accept();
    if (!entries_.empty() && entries_.back().dimmingCloses) dismissTop();
}

void SheetHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(kDimmingAlpha * dimming_))));
}

}  // namespace ondrel
