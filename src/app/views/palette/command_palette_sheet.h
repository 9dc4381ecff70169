#pragma once
// The command palette: a 600-wide card with a search field, the list (sections, ranked results
// or the actions of an opened item) and a footer of key hints. It keeps the query, the path of
// opened items and the selection (by id), asks for a fresh item list whenever it lists, moves
// and opens and runs items, and takes the keyboard through an application event filter that
// acts only on key presses of the window it is shown in.
//
// Keys: Ctrl+K alone closes; Ctrl+P and Ctrl+N move; every other Ctrl combination passes (menu
// shortcuts keep working); arrows, Page Up/Down, Return, Enter, Tab, Escape and Backspace in an
// empty field inside an item are the palette's; everything else is typed into the field.
//
// Main thread only.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/palette/palette_item.h"
#include "app/views/kit/card_shadow.h"
#include "app/views/kit/theme.h"
#include "app/views/palette/palette_listing.h"

class QAbstractButton;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;

namespace ondrel {

class PaletteListModel;
class PaletteRowDelegate;
class PaletteFooter;

class CommandPaletteSheet : public QWidget {
  public:
    static constexpr int sheetWidth = 600;
    static constexpr int fieldHeight = 52;
    static constexpr int footerHeight = 30;
    static constexpr int emptyHeight = 72;
    static constexpr int minimumListHeight = 108;
    static constexpr int listPadding = 6;
    static constexpr double corner = 20;

    using Items = std::function<std::vector<PaletteItem>()>;

    // `room`: the height the palette may take; `onClose` closes it (the sheet never hides itself).
    CommandPaletteSheet(const Theme& theme, Items items, double room, std::function<void()> onClose,
                        QWidget* parent = nullptr);
    ~CommandPaletteSheet() override;

    void setTheme(const Theme& theme);
    void setRoom(double room);
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
    QSize sizeHint() const override { return size(); }
    // The card inside the widget (the rest, its contents margins, is room for its shadow).
    QRect card() const { return contentsRect(); }
    // The model changed: lists again, keeping the selected row by id.
    void refresh();

    // The list's height for its content and the room: the content, but no more than the room
    // beside the field bar, footer and dividers, and never below 108.
    static int listFrameHeight(double contentHeight, double room);
    // The list content's height: 38 per row, 30 per heading (22 over the first row), 12.
    static double contentHeight(const PaletteListing& listing);

    // The keyboard rules; true when the press is the palette's.
    bool handleKey(const QKeyEvent& event);
    void choose(const PaletteItem& item);
    void back();
    void move(int delta);

    // Where the pointer is; tests replace it.
    void setPointerSource(std::function<QPoint()> pointer) { pointer_ = std::move(pointer); }
    // A pointer that entered the row (as the list reports it).
    void hoverRow(int row);

    const PaletteListing& listing() const { return listing_; }
    std::optional<int> selectedIndex() const { return listing_.selectedIndex(selectedID_); }
    const std::optional<QString>& selectedID() const { return selectedID_; }
    const QStringList& path() const { return path_; }
    QString query() const { return query_; }
    bool keyed() const { return keyed_; }
    QLineEdit* field() const { return field_; }
    QListView* list() const { return list_; }
    QAbstractButton* backChip() const { return backChip_; }
    QAbstractButton* clearButton() const { return clearButton_; }
    QLabel* emptyText() const { return empty_; }
    QStringList footerHints() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    // Presses on the card stay on it; presses beside it (on its shadow) go on to the window
    // under it, as on the dimming.
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();
    void selectFirst();
    void select(std::optional<QString> id, bool byKey);
    void layoutSheet();
    void setQuery(const QString& query);

    Theme theme_;
    Items items_;
    double room_;
    std::function<void()> onClose_;
    std::function<QPoint()> pointer_;
    QString query_;
    QStringList path_;
    std::optional<QString> selectedID_;
    bool keyed_ = false;
    std::optional<QPoint> pointerAtKey_;
    bool filtering_ = false;
    PaletteListing listing_;
    CardShadow shadow_;

    QWidget* fieldBar_;
    QLineEdit* field_;
    QAbstractButton* backChip_;
    QAbstractButton* clearButton_;
    QListView* list_;
    PaletteListModel* listModel_;
    PaletteRowDelegate* delegate_;
    QLabel* empty_;
    PaletteFooter* footer_;
};

}  // namespace ondrel
