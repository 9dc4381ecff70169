#include "app/views/main_window/add_menu_entry.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyle>

#include "app/views/kit/marquee_text.h"

namespace ondrel {

namespace {

// The row: the menu's highlight behind it while it is the chosen entry. It takes no clicks or
// keys of its own, so the menu chooses it as it chooses any entry.
class EntryRow : public QWidget {
  public:
    EntryRow(QMenu* menu, QAction* action) : QWidget(menu), menu_(menu), action_(action) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (menu_->activeAction() != action_) return;
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Highlight));
    }

  private:
    QMenu* menu_;
    QAction* action_;
};

}  // namespace

AddMenuEntry::AddMenuEntry(QMenu* menu, const QIcon& glyph, const QString& name,
                           const QString& kind)
    : QWidgetAction(menu), menu_(menu) {
    // The plain entry's text, for assistive technologies and for anyone reading the menu.
    setText(QString(name).replace('&', QStringLiteral("&&")) + u'\t' + kind);
    setIcon(glyph);
    row_ = new EntryRow(menu, this);
    auto* line = new QHBoxLayout(row_);
    const int iconSide = menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu);
    line->setContentsMargins(6, 4, 12, 4);
    line->setSpacing(8);
    auto* icon = new QLabel(row_);
    icon->setPixmap(glyph.pixmap(iconSide, iconSide));
    icon->setFixedSize(iconSide, iconSide);
    line->addWidget(icon);
    marquee_ = new MarqueeText(name, menu->font(), 0, menu->palette().color(QPalette::Text),
                               /*stretches=*/true, row_);
    marquee_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(marquee_, 1);
    line->addSpacing(16);
    line->addStretch();  // the kind at the trailing edge, in the column of the others' kinds
    auto* kindLabel = new QLabel(kind, row_);
    kindLabel->setTextFormat(Qt::PlainText);
    line->addWidget(kindLabel);
    setDefaultWidget(row_);
    menu->addAction(this);
    // The chosen entry, by pointer or keys, is the one whose name slides.
    connect(menu, &QMenu::hovered, this, [this] { follow(); });
    connect(menu, &QMenu::aboutToHide, this, [this] { marquee_->setHovering(false); });
    menu->installEventFilter(this);
}

// The pointer leaving the menu clears its chosen entry without a signal: look again after it.
bool AddMenuEntry::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menu_ && event->type() == QEvent::Leave)
        QMetaObject::invokeMethod(
            this, [this] { follow(); }, Qt::QueuedConnection);
    return QWidgetAction::eventFilter(watched, event);
}

void AddMenuEntry::follow() {
    const bool chosen = menu_->activeAction() == this;
    marquee_->setHovering(chosen);
    const QColor ink = menu_->palette().color(chosen ? QPalette::HighlightedText : QPalette::Text);
    marquee_->setColor(ink);
    for (QLabel* label : row_->findChildren<QLabel*>()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ink);
        label->setPalette(palette);
    }
    row_->update();
}

}  // namespace ondrel
