#include "app/views/equaliser/eq_dropdown.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/views/kit/interaction.h"
#include "app/views/kit/painted_text.h"
#include "app/views/kit/symbol_paths.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

double paper(const Palette& p, double light, double dark) {
    return p.isPaper ? light : dark;
}

constexpr int kRowSide = 8;
constexpr int kRowEnd = 7;
constexpr int kTick = 12;
constexpr int kGap = 8;
constexpr int kListInset = 6;

class DropdownRow : public QAbstractButton {
  public:
    DropdownRow(const DropdownItem& item, const Theme& theme, RGB tick, QWidget* parent)
        : QAbstractButton(parent),
          item_(item),
          theme_(theme),
          tick_(tick),
          fill_(new HoverFill(this, Qt::transparent,
                              theme.palette.ink.color(paper(theme.palette, 0.075, 0.09)))) {
        setText(item.title);
        setAccessibleName(item.title);
        setAccessibleDescription(item.detail);
        setCheckable(false);
        clickable(this);
        const int w = DropdownList::width - 2 * kListInset;
        setFixedSize(w, heightFor(w));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_->color());
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        const QRectF tickBox = readingRect(*this, QRectF(kRowSide, kRowEnd + 2, kTick, kTick));
        if (item_.chosen)
            paintSymbol(painter, "checkmark", tickBox.adjusted(1, 1, -1, -1), tick_.color());
        const Palette& p = theme_.palette;
        const QRectF words = textRect();
        painter.setFont(Face::system(12.5, Face::Weight::medium));
        painter.setPen(p.ink.color());
        const int titleHeight = QFontMetrics(painter.font()).height();
        const int align = readingAlignment(*this, Qt::AlignLeft);
        painter.drawText(QRectF(words.left(), words.top(), words.width(), titleHeight),
                         align | Qt::AlignTop, item_.title);
        painter.setFont(Face::system(10.5));
        painter.setPen(p.ink.color(paper(p, 0.66, 0.56)));
        painter.drawText(QRectF(words.left(), words.top() + titleHeight + 1, words.width(),
                                words.height() - titleHeight - 1),
                         align | Qt::AlignTop | Qt::TextWordWrap, item_.detail);
    }

  private:
    QRectF textRect() const {
        const double w = width() - 2 * kRowSide - kTick - kGap;
        return readingRect(
            *this, QRectF(kRowSide + kTick + kGap, double(kRowEnd), w, height() - 2.0 * kRowEnd));
    }
    int heightFor(int w) const {
        const int words = w - 2 * kRowSide - kTick - kGap;
        const QFontMetrics title(Face::system(12.5, Face::Weight::medium));
        const QFontMetrics detail(Face::system(10.5));
        const QRect wrapped =
            detail.boundingRect(QRect(0, 0, words, 10000), Qt::TextWordWrap, item_.detail);
        return kRowEnd + title.height() + 1 + wrapped.height() + kRowEnd;
    }

    DropdownItem item_;
    Theme theme_;
    RGB tick_;
    HoverFill* fill_;
};

}  // namespace

DisclosureButton::DisclosureButton(const Theme& theme, bool wide, QWidget* parent)
    : QAbstractButton(parent), theme_(theme), wide_(wide) {
    setFixedHeight(28);
    clickable(this);
}

void DisclosureButton::setTitle(const QString& title) {
    if (title == text()) return;
    setText(title);
    setAccessibleName(title);
    setFixedWidth(sizeHint().width());
    update();
}

void DisclosureButton::setOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    update();
}

QSize DisclosureButton::sizeHint() const {
    const double label =
        QFontMetricsF(Face::system(12, Face::Weight::medium)).horizontalAdvance(text()) + 5 + 9;
    return {int(std::ceil(std::max(label, wide_ ? 92.0 : 0.0) + 24)), 28};
}

void DisclosureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette& p = theme_.palette;
    painter.setPen(Qt::NoPen);
    painter.setBrush(p.ink.color(open_ ? paper(p, 0.075, 0.09) : paper(p, 0.06, 0.07)));
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
    const QFont font = Face::system(12, Face::Weight::medium);
    painter.setFont(font);
    painter.setPen(p.ink.color(open_ ? 1.0 : paper(p, 0.86, 0.74)));
    const double titleWidth = QFontMetricsF(font).horizontalAdvance(text());
    const QRectF words = QRectF(rect()).adjusted(12, 0, -12, 0);
    painter.drawText(words, readingAlignment(*this, Qt::AlignLeft | Qt::AlignVCenter), text());
    const QRectF chevron =
        readingRect(*this, QRectF(words.left() + titleWidth + 5, height() / 2.0 - 4.5, 9, 9));
    painter.save();
    painter.translate(chevron.center());
    if (open_) painter.rotate(180);
    paintSymbol(painter, "chevron.down", QRectF(-4.5, -4.5, 9, 9),
                p.ink.color(paper(p, 0.66, 0.56)));
    painter.restore();
}

DropdownList::DropdownList(const Theme& theme, RGB tick, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint),
      theme_(theme),
      tick_(tick),
      column_(new QWidget) {
    // A click on the button that opened the list only closes it.
    setAttribute(Qt::WA_NoMouseReplay);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setWidget(column_);
    QPalette clear = scroller->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroller->setPalette(clear);
    scroller->viewport()->setAutoFillBackground(false);
    column_->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller);
    auto* rows = new QVBoxLayout(column_);
    rows->setContentsMargins(kListInset, kListInset, kListInset, kListInset);
    rows->setSpacing(0);
}

void DropdownList::setItems(std::vector<DropdownItem> items) {
    const auto same = [](const DropdownItem& a, const DropdownItem& b) {
        return a.id == b.id && a.title == b.title && a.detail == b.detail && a.chosen == b.chosen;
    };
    if (std::equal(items.begin(), items.end(), items_.begin(), items_.end(), same)) return;
    items_ = std::move(items);
    QLayout* rows = column_->layout();
    while (QLayoutItem* item = rows->takeAt(0)) {
        // A row may be the one whose click is being handled.
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    int height = 2 * kListInset;
    for (const DropdownItem& item : items_) {
        auto* row = new DropdownRow(item, theme_, tick_, column_);
        connect(row, &QAbstractButton::clicked, this, [choose = item.choose] {
            if (choose) choose();
        });
        rows->addWidget(row);
        height += row->height();
    }
    setFixedSize(width, std::min(height, maxHeight));
}

std::vector<QAbstractButton*> DropdownList::rows() const {
    std::vector<QAbstractButton*> found;
    QLayout* rows = column_->layout();
    for (int i = 0; i < rows->count(); ++i) {
        if (auto* button = qobject_cast<QAbstractButton*>(rows->itemAt(i)->widget()))
            found.push_back(button);
    }
    return found;
}

void DropdownList::openBelow(QWidget* anchor) {
    const QPoint below =
        anchor->mapToGlobal(QPoint(anchor->width() / 2 - width / 2, anchor->height() + 6));
    move(below);
    show();
}

void DropdownList::hideEvent(QHideEvent*) {
    if (closed_) closed_();
}

void DropdownList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme_.palette.menu.color());
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

}  // namespace ondrel
