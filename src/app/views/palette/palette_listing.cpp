#include "app/views/palette/palette_listing.h"

#include <algorithm>

#include "app/palette/palette_search.h"

namespace ondrel {

std::optional<PaletteItem> PaletteListing::opened(const std::vector<PaletteItem>& items,
                                                  const QStringList& path) {
    if (path.isEmpty()) return std::nullopt;
    const std::vector<PaletteItem>* level = &items;
    const PaletteItem* found = nullptr;
    for (const QString& id : path) {
        auto it = std::find_if(level->begin(), level->end(),
                               [&](const PaletteItem& item) { return item.id == id; });
        if (it == level->end()) return std::nullopt;
        found = &*it;
        level = &found->children;
    }
    return *found;
}

PaletteListing PaletteListing::make(const std::vector<PaletteItem>& items, const QStringList& path,
                                    const QString& query) {
    const QStringList words = PaletteSearch::tokens(query);
    PaletteListing listing;
    if (std::optional<PaletteItem> item = opened(items, path)) {
        if (words.isEmpty()) {
            listing.rows = item->children;
            return listing;
        }
        struct Scored {
            int score;
            size_t index;
        };
        std::vector<Scored> kept;
        for (size_t i = 0; i < item->children.size(); ++i)
            if (auto s = PaletteSearch::score(item->children[i], words)) kept.push_back({*s, i});
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Scored& a, const Scored& b) { return a.score > b.score; });
        for (const Scored& k : kept) listing.rows.push_back(item->children[k.index]);
        return listing;
    }
    if (!words.isEmpty()) {
        listing.rows = PaletteSearch::results(items, query);
        listing.ranked = true;
        return listing;
    }
    for (PaletteItem::Section section : PaletteItem::allSections()) {
        bool first = true;
        for (const PaletteItem& item : items) {
            if (item.section != section) continue;
            if (first)
                listing.headings[int(listing.rows.size())] = PaletteItem::sectionTitle(section);
            first = false;
            listing.rows.push_back(item);
        }
    }
    return listing;
}

std::optional<int> PaletteListing::selectedIndex(const std::optional<QString>& selectedID) const {
    if (rows.empty()) return std::nullopt;
    if (selectedID)
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == *selectedID) return int(i);
    return 0;
}

}  // namespace ondrel
