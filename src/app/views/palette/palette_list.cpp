#include "app/views/palette/palette_list.h"

#include <QPainter>

#include "app/views/palette/palette_row_painter.h"

namespace ondrel {

void PaletteListModel::setListing(const PaletteListing* listing, std::optional<int> selected) {
    beginResetModel();
    listing_ = listing;
    selected_ = selected;
    entries_.clear();
    if (listing) {
        for (int row = 0; row < int(listing->rows.size()); ++row) {
            if (auto heading = listing->headings.find(row); heading != listing->headings.end())
                entries_.push_back({-1, heading->second, row == 0});
            entries_.push_back({row, {}, false});
        }
    }
    endResetModel();
}

void PaletteListModel::setSelected(std::optional<int> selected) {
    const std::optional<int> old = selected_;
    selected_ = selected;
    for (std::optional<int> row : {old, selected})
        if (row) {
            const QModelIndex index = indexOfRow(*row);
            if (index.isValid()) Q_EMIT dataChanged(index, index);
        }
}

QModelIndex PaletteListModel::indexOfRow(int row) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].row == row) return index(int(i));
    return {};
}

int PaletteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant PaletteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(entries_.size()) || !listing_) return {};
    const Entry& e = entries_[size_t(index.row())];
    switch (role) {
        case RowRole:
            return e.row;
        case HeadingRole:
            return e.heading;
        case FirstHeadingRole:
            return e.firstHeading;
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return e.row < 0 ? e.heading
                             : PaletteRowPainter::accessibleText(listing_->rows[size_t(e.row)]);
        default:
            return {};
    }
}

Qt::ItemFlags PaletteListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return entries_[size_t(index.row())].row < 0 ? Qt::ItemIsEnabled
                                                 : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

double PaletteRowDelegate::entryHeight(const PaletteListModel::Entry& entry) {
    if (entry.row < 0) return PaletteRowPainter::headingHeight(entry.firstHeading);
    return PaletteRowPainter::rowHeight + PaletteRowPainter::rowGap;
}

void PaletteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const auto* model = static_cast<const PaletteListModel*>(index.model());
    const PaletteListModel::Entry& e = model->entry(index.row());
    const bool rtl = option.direction == Qt::RightToLeft;
    if (e.row < 0) {
        PaletteRowPainter::paintHeading(*painter, option.rect, e.heading, e.firstHeading, theme_,
                                        rtl);
        return;
    }
    const QRectF rect(option.rect.left(), option.rect.top(), option.rect.width(),
                      PaletteRowPainter::rowHeight);
    PaletteRowPainter::paintRow(*painter, rect, model->listing()->rows[size_t(e.row)],
                                model->selected() == e.row, model->listing()->ranked, theme_, rtl);
}

QSize PaletteRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = static_cast<const PaletteListModel*>(index.model());
    return QSize(100, int(entryHeight(model->entry(index.row()))));
}

}  // namespace ondrel
