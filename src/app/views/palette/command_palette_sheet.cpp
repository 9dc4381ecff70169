#include "app/views/palette/command_palette_sheet.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "app/views/kit/card_shadow.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/palette/palette_chrome.h"
#include "app/views/palette/palette_list.h"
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

// The field bar: the magnifier is painted, the chip, field and clear button are children.
class FieldBar : public QWidget {
  public:
    FieldBar(const Theme& theme, QWidget* parent) : QWidget(parent), theme(theme) {}
    Theme theme;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF glass(rtl ? width() - 18 - 16 : 18, height() / 2.0 - 8, 16, 16);
        paintSymbol(painter, "magnifyingglass", glass, ink(theme, 0.76, 0.64));
    }
};

// The list's content sits 6 pixels in from every side of its frame.
class PaddedList : public QListView {
  public:
    explicit PaddedList(QWidget* parent) : QListView(parent) {
        const int pad = CommandPaletteSheet::listPadding;
        setViewportMargins(pad, pad, pad, pad);
    }
};

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground, false);
    return line;
}

}  // namespace

CommandPaletteSheet::CommandPaletteSheet(const Theme& theme, Items items, double room,
                                         std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      items_(std::move(items)),
      room_(room),
      onClose_(std::move(onClose)),
      pointer_([] { return QCursor::pos(); }) {
    setObjectName(QStringLiteral("CommandPaletteSheet"));
    setAccessibleName(q(ondrel::tr("Search Ondrel")));

    setContentsMargins(CardShadow::room);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new FieldBar(theme, this);
    fieldBar_ = bar;
    bar->setFixedHeight(fieldHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(18 + 16 + 10, 0, 18, 0);
    row->setSpacing(10);
    backChip_ = new PaletteBackChip(theme, bar);
    backChip_->setFixedHeight(24);
    field_ = new QLineEdit(bar);
    field_->setFrame(false);
    field_->setFont(Face::system(16));
    field_->setAccessibleName(q(ondrel::tr("Search Ondrel")));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    clearButton_ = new PaletteClearButton(theme, bar);
    clearButton_->setFixedSize(18, 18);
    row->addWidget(backChip_, 0, Qt::AlignVCenter);
    row->addWidget(field_, 1, Qt::AlignVCenter);
    row->addWidget(clearButton_, 0, Qt::AlignVCenter);
    column->addWidget(bar);
    column->addWidget(divider(this));

    list_ = new PaddedList(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setUniformItemSizes(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setMouseTracking(true);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    listModel_ = new PaletteListModel(this);
    delegate_ = new PaletteRowDelegate(theme, this);
    list_->setModel(listModel_);
    list_->setItemDelegate(delegate_);
    column->addWidget(list_);

    empty_ = new QLabel(this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setFont(Face::system(13));
    empty_->setFixedHeight(emptyHeight);
    column->addWidget(empty_);
    column->addWidget(divider(this));

    footer_ = new PaletteFooter(theme, this);
    footer_->setFixedHeight(footerHeight);
    column->addWidget(footer_);

    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });
    connect(clearButton_, &QAbstractButton::clicked, this, [this] { field_->clear(); });
    connect(backChip_, &QAbstractButton::clicked, this, [this] { back(); });
    connect(list_, &QListView::entered, this, [this](const QModelIndex& index) {
        const int row = index.data(PaletteListModel::RowRole).toInt();
        if (index.isValid() && row >= 0) hoverRow(row);
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const int row = index.data(PaletteListModel::RowRole).toInt();
        if (!index.isValid() || row < 0 || row >= int(listing_.rows.size())) return;
        choose(listing_.rows[size_t(row)]);
    });

    setTheme(theme);
    rebuild();
}

CommandPaletteSheet::~CommandPaletteSheet() {
    if (filtering_) qApp->removeEventFilter(this);
}

void CommandPaletteSheet::setTheme(const Theme& theme) {
    theme_ = theme;
    static_cast<FieldBar*>(fieldBar_)->theme = theme;
    static_cast<PaletteBackChip*>(backChip_)->setTheme(theme);
    static_cast<PaletteClearButton*>(clearButton_)->setTheme(theme);
    footer_->setTheme(theme);
    delegate_->setTheme(theme);
    QPalette colours = field_->palette();
    colours.setColor(QPalette::Text, ink(theme, 1, 1));
    colours.setColor(QPalette::PlaceholderText, ink(theme, 0.52, 0.40));
    colours.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(colours);
    QPalette emptyColours = empty_->palette();
    emptyColours.setColor(QPalette::WindowText, ink(theme, 0.66, 0.56));
    empty_->setPalette(emptyColours);
    update();
    list_->viewport()->update();
}

void CommandPaletteSheet::setRoom(double room) {
    room_ = room;
    layoutSheet();
}

void CommandPaletteSheet::refresh() {
    rebuild();
}

int CommandPaletteSheet::listFrameHeight(double contentHeight, double room) {
    const double cap = std::max(room - fieldHeight - footerHeight - 2, double(minimumListHeight));
    return int(std::ceil(std::min(cap, contentHeight)));
}

double CommandPaletteSheet::contentHeight(const PaletteListing& listing) {
    double height = 2 * listPadding;
    for (int row = 0; row < int(listing.rows.size()); ++row) {
        if (listing.headings.count(row)) height += PaletteRowPainter::headingHeight(row == 0);
        height += PaletteRowPainter::rowHeight + PaletteRowPainter::rowGap;
    }
    return height;
}

void CommandPaletteSheet::setQuery(const QString& query) {
    if (field_->text() != query) {
        field_->setText(query);  // comes back through textChanged
        return;
    }
    if (query == query_) return;
    query_ = query;
    selectFirst();
}

void CommandPaletteSheet::rebuild() {
    const std::vector<PaletteItem> items = items_();
    listing_ = PaletteListing::make(items, path_, query_);
    const std::optional<int> selected = listing_.selectedIndex(selectedID_);
    listModel_->setListing(&listing_, selected);

    const std::optional<PaletteItem> opened = PaletteListing::opened(items, path_);
    backChip_->setVisible(opened.has_value());
    if (opened) {
        backChip_->setText(opened->title);
        backChip_->setFixedWidth(backChip_->sizeHint().width());
        field_->setPlaceholderText(
            q(trFormat("Search %@", {isolated(opened->title.toStdString())})));
    } else {
        field_->setPlaceholderText(q(ondrel::tr("Search outputs, apps, settings and actions")));
    }
    clearButton_->setVisible(!query_.isEmpty());
    if (listing_.rows.empty()) {
        empty_->setText(query_.isEmpty() ? q(ondrel::tr("Nothing here."))
                                         : q(trFormat("Nothing matches “%@”.",
                                                      {isolated(query_.toStdString())})));
    }
    footer_->setState(selected && !listing_.rows[size_t(*selected)].children.empty(),
                      !path_.isEmpty());
    layoutSheet();
    if (keyed_ && selected) list_->scrollTo(listModel_->indexOfRow(*selected));
}

void CommandPaletteSheet::layoutSheet() {
    const bool hasRows = !listing_.rows.empty();
    list_->setVisible(hasRows);
    empty_->setVisible(!hasRows);
    const int listHeight = hasRows ? listFrameHeight(contentHeight(listing_), room_) : emptyHeight;
    list_->setFixedHeight(listHeight);
    setFixedSize(QSize(sheetWidth, fieldHeight + 1 + listHeight + 1 + footerHeight)
                     .grownBy(CardShadow::room));
    // Placed now, not at the next turn of the loop: the chip may just have appeared.
    fieldBar_->layout()->activate();
    layout()->activate();
}

void CommandPaletteSheet::select(std::optional<QString> id, bool byKey) {
    selectedID_ = std::move(id);
    keyed_ = byKey;
    const std::optional<int> selected = listing_.selectedIndex(selectedID_);
    listModel_->setSelected(selected);
    footer_->setState(selected && !listing_.rows[size_t(*selected)].children.empty(),
                      !path_.isEmpty());
    if (byKey && selected) list_->scrollTo(listModel_->indexOfRow(*selected));
}

void CommandPaletteSheet::selectFirst() {
    keyed_ = true;
    selectedID_.reset();
    rebuild();
    if (!listing_.rows.empty()) selectedID_ = listing_.rows[0].id;
}

void CommandPaletteSheet::choose(const PaletteItem& item) {
    if (item.children.empty()) {
        // Closed first: the action may open a sheet of its own over the window.
        const std::function<void()> run = item.run;
        if (onClose_) onClose_();
        if (run) run();
        return;
    }
    path_.append(item.id);
    query_ = QString();  // both changes select the first row once
    field_->blockSignals(true);
    field_->clear();
    field_->blockSignals(false);
    selectFirst();
}

void CommandPaletteSheet::back() {
    if (path_.isEmpty()) {
        if (onClose_) onClose_();
        return;
    }
    path_.removeLast();
    query_ = QString();
    field_->blockSignals(true);
    field_->clear();
    field_->blockSignals(false);
    selectFirst();
}

void CommandPaletteSheet::move(int delta) {
    if (listing_.rows.empty()) return;
    const int current = listing_.selectedIndex(selectedID_).value_or(0);
    const int next = std::clamp(current + delta, 0, int(listing_.rows.size()) - 1);
    pointerAtKey_ = pointer_();
    select(listing_.rows[size_t(next)].id, true);
}

void CommandPaletteSheet::hoverRow(int row) {
    if (row < 0 || row >= int(listing_.rows.size())) return;
    // A row that merely lies under a pointer that has not moved since a key moved the
    // selection does not take it.
    if (pointerAtKey_ && *pointerAtKey_ == pointer_()) return;
    select(listing_.rows[size_t(row)].id, false);
}

bool CommandPaletteSheet::handleKey(const QKeyEvent& event) {
    // Caps Lock never reaches the modifiers; the keypad flag says nothing of the chord.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    if (mods == Qt::ControlModifier && key == Qt::Key_K) {
        if (onClose_) onClose_();
        return true;
    }
    if (mods & Qt::ControlModifier) {
        if (key == Qt::Key_P) {
            move(-1);
            return true;
        }
        if (key == Qt::Key_N) {
            move(1);
            return true;
        }
        return false;  // menu and window shortcuts keep working
    }
    switch (key) {
        case Qt::Key_Up:
            move(-1);
            return true;
        case Qt::Key_Down:
            move(1);
            return true;
        case Qt::Key_PageUp:
            move(-8);
            return true;
        case Qt::Key_PageDown:
            move(8);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (std::optional<int> index = selectedIndex()) {
                const PaletteItem item = listing_.rows[size_t(*index)];
                choose(item);
            }
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return true;  // the focus stays in the field
        case Qt::Key_Backspace:
            if (query_.isEmpty() && !path_.isEmpty()) {
                back();
                return true;
            }
            return false;
        case Qt::Key_Escape:
            back();
            return true;
        default:
            return false;
    }
}

QStringList CommandPaletteSheet::footerHints() const {
    return footer_->hints();
}

void CommandPaletteSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
    QTimer::singleShot(0, field_, [field = field_] { field->setFocus(Qt::OtherFocusReason); });
}

void CommandPaletteSheet::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
}

bool CommandPaletteSheet::eventFilter(QObject* watched, QEvent* event) {
    // The wheel takes the list over from the keys: later changes no longer scroll it back to
    // the row the keys chose.
    if (event->type() == QEvent::Wheel && (watched == list_ || watched == list_->viewport()))
        keyed_ = false;
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    // Only presses of the window the palette is shown in; other windows' keys always pass.
    auto* target = static_cast<QWidget*>(watched);
    if (!isVisible() || target->window() != window()) return false;
    // The application sees a press once per widget it travels through; act on the first.
    if (target != QApplication::focusWidget() && QApplication::focusWidget() &&
        QApplication::focusWidget()->window() == window())
        return false;
    return handleKey(*static_cast<QKeyEvent*>(event));
}

void CommandPaletteSheet::mousePressEvent(QMouseEvent* event) {
    if (card().contains(event->position().toPoint())) {
        event->accept();
    } else {
        event->ignore();
    }
}

void CommandPaletteSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = card();
    shadow_.paint(painter, bounds, corner, theme_);
    QPainterPath card;
    card.addRoundedRect(bounds, corner, corner);
    painter.fillPath(card, theme_.palette.menu.color());
    paintTopHighlight(painter, bounds, corner, theme_);
    painter.setPen(Qt::NoPen);
    const QColor line = ink(theme_, 0.08, 0.08);
    painter.fillRect(QRectF(bounds.left(), bounds.top() + fieldHeight, bounds.width(), 1), line);
    painter.fillRect(QRectF(bounds.left(), bounds.bottom() - footerHeight - 1, bounds.width(), 1),
                     line);
}

}  // namespace ondrel
