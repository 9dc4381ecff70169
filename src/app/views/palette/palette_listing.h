#pragma once
// What the palette lists: at the top level the catalogue's sections under their headings, or
// the ranked results of a query; inside an opened item its actions, filtered by the query.
// Pure functions over the items; main thread (the items' actions belong there).

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "app/palette/palette_item.h"

namespace ondrel {

struct PaletteListing {
    std::vector<PaletteItem> rows;
    std::map<int, QString> headings;  // row index → the heading drawn above that row
    bool ranked = false;              // search results: each row shows its section's kind

    // The item the ids of `path` lead to, outermost first; none when one is missing.
    static std::optional<PaletteItem> opened(const std::vector<PaletteItem>& items,
                                             const QStringList& path);
    static PaletteListing make(const std::vector<PaletteItem>& items, const QStringList& path,
                               const QString& query);
    // The row shown as selected: the one with that id, else the first; none without rows.
    std::optional<int> selectedIndex(const std::optional<QString>& selectedID) const;
};

}  // namespace ondrel
