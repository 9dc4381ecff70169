#pragma once
// Small helpers the catalogue's builders share. Main thread.

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "app/palette/palette_item.h"

namespace ondrel::catalog {

inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// An entry with a symbol icon and nothing else set beyond what is given.
inline PaletteItem entry(
    QString id, QString title, PaletteItem::Section section, const char* symbol,
    QStringList keywords, std::function<void()> run = [] {}) {
    PaletteItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.section = section;
    item.icon = PaletteItem::Symbol{QString::fromLatin1(symbol)};
    item.keywords = std::move(keywords);
    item.run = std::move(run);
    return item;
}

}  // namespace ondrel::catalog
