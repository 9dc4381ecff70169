#pragma once
// The palette's result list: a list model whose entries are the listing's headings and rows,
// and the delegate that paints them through PaletteRowPainter. The selection is the sheet's
// (by id), not the view's. Main thread.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <optional>

#include "app/views/kit/theme.h"
#include "app/views/palette/palette_listing.h"

namespace ondrel {

class PaletteListModel : public QAbstractListModel {
  public:
    enum Role { RowRole = Qt::UserRole + 1, HeadingRole, FirstHeadingRole };

    struct Entry {
        int row = -1;  // the listing's row; -1 for a heading
        QString heading;
        bool firstHeading = false;
    };

    using QAbstractListModel::QAbstractListModel;

    void setListing(const PaletteListing* listing, std::optional<int> selected);
    void setSelected(std::optional<int> selected);
    const PaletteListing* listing() const { return listing_; }
    std::optional<int> selected() const { return selected_; }
    // The entry showing a listing row.
    QModelIndex indexOfRow(int row) const;
    const Entry& entry(int index) const { return entries_[size_t(index)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    const PaletteListing* listing_ = nullptr;
    std::vector<Entry> entries_;
    std::optional<int> selected_;
};

class PaletteRowDelegate : public QStyledItemDelegate {
  public:
    PaletteRowDelegate(const Theme& theme, QObject* parent)
        : QStyledItemDelegate(parent), theme_(theme) {}
    void setTheme(const Theme& theme) { theme_ = theme; }

    // A row takes 36 and a 2-pixel gap; a heading 22 over the first row, 30 elsewhere.
    static double entryHeight(const PaletteListModel::Entry& entry);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    Theme theme_;
};

}  // namespace ondrel
