#pragma once
// The palette's matcher: typed text becomes folded words; every entry and every direct
// child is scored against them and the matches are ranked. Case and accents never matter,
// whatever the user's language.
//
// Pure functions; main thread (they read nothing shared, but the items' actions belong
// there).

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/palette/palette_item.h"

namespace ondrel::PaletteSearch {

// Case- and accent-insensitive form of a text, the same in every language.
QString folded(const QString& text);

// The query's words: the folded text split at white space, empty pieces dropped.
QStringList tokens(const QString& text);

// The item's score for already folded words, none when it does not match. 1000 for the
// whole title, 800 for a title beginning, 600 when every word begins a title word, 500 a
// word of parent and title, 400 when every word is inside them, 100 when only the subtitle
// or keywords hold some; a flattened child scores 50 less.
std::optional<int> score(const PaletteItem& item, const QStringList& words);

// Every entry and direct child that matches the raw query, best first, equal scores in
// catalogue order (a parent before its children). Empty for a query without words.
std::vector<PaletteItem> results(const std::vector<PaletteItem>& items, const QString& query);

}  // namespace ondrel::PaletteSearch
