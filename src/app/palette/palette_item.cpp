#include "app/palette/palette_item.h"

#include <QCoreApplication>

namespace ondrel {

namespace {

const char* const kindComment = "The kind of a search result in the palette";

QString tr(const char* text, const char* comment = nullptr) {
    return QCoreApplication::translate("PaletteItem", text, comment);
}

}  // namespace

std::vector<PaletteItem::Section> PaletteItem::allSections() {
    return {Section::notices, Section::connect,  Section::outputs, Section::apps,
            Section::groups,  Section::commands, Section::settings};
}

std::optional<PaletteItem::Section> PaletteItem::sectionFromRaw(int raw) {
    if (raw < 0 || raw > static_cast<int>(Section::settings)) return std::nullopt;
    return static_cast<Section>(raw);
}

QString PaletteItem::sectionTitle(Section section) {
    switch (section) {
        case Section::notices:
            return tr("Needs attention");
        case Section::connect:
            return tr("Connect");
        case Section::outputs:
            return tr("Outputs");
        case Section::apps:
            return tr("Apps");
        case Section::groups:
            return tr("Groups");
        case Section::commands:
            return tr("Commands");
        case Section::settings:
            return tr("Settings");
    }
    return {};
}

QString PaletteItem::sectionKind(Section section) {
    switch (section) {
        case Section::notices:
            return tr("Notice", kindComment);
        case Section::connect:
            return tr("Connect");  // shares the heading's entry
        case Section::outputs:
            return tr("Output", kindComment);
        case Section::apps:
            return tr("App", kindComment);
        case Section::groups:
            return tr("Group", kindComment);
        case Section::commands:
            return tr("Command", kindComment);
        case Section::settings:
            return tr("Setting", kindComment);
    }
    return {};
}

}  // namespace ondrel
