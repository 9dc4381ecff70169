#pragma once
// One entry of the command palette: a notice, an output to connect or in the mix, an app,
// a group, a command or a setting, possibly with a sub-list of actions. Plain values handed
// to the search; the catalogue builds them from the model.
//
// Main thread only (the palette sheet); the texts are looked up when read.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ondrel {

// A local output device's kind; defined with the audio devices.
enum class DeviceKind;

struct PaletteItem {
    // In the order of the empty-query listing; the raw values are fixed.
    enum class Section { notices = 0, connect, outputs, apps, groups, commands, settings };

    // What is drawn at the row's left.
    struct Symbol {
        QString name;  // a symbol image's name
        bool operator==(const Symbol&) const = default;
    };
    struct Device {
        DeviceKind kind;  // the pictogram of the device's kind
        bool operator==(const Device&) const = default;
    };
    struct App {
        QString id;  // a bundle identifier, or one of the mixer's pseudo application ids
        std::optional<std::string> iconValue;  // the desktop entry's Icon=, when it has one
        bool operator==(const App&) const = default;
    };
    using Icon = std::variant<Symbol, Device, App>;

    QString id;  // top-level ids carry a prefix per kind; a child's is unique among siblings
    QString title;
    QString subtitle;
    QStringList keywords;  // searched, never shown
    Section section = Section::commands;
    Icon icon = Symbol{};
    bool checked = false;  // a setting or choice that is on now
    std::optional<QString> shortcut;
    bool destructive = false;
    std::vector<PaletteItem> children;  // an entry with children opens them instead of running
    std::optional<QString> parent;      // set only by the search, on flattened children
    std::function<void()> run = [] {};

    static std::vector<Section> allSections();
    static std::optional<Section> sectionFromRaw(int raw);
    // The section's heading and the kind label of its search results, localised.
    static QString sectionTitle(Section section);
    static QString sectionKind(Section section);
};

}  // namespace ondrel
