#include "core/mixer/desktop_entry.h"

#include "platform/text/name_text.h"

namespace ondrel {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string basename(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The words of an Exec= line, with their quoting undone.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) out.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) out.push_back(std::move(word));
    return out;
}

bool isTrue(std::string_view value) {
    return value == "true";
}

}  // namespace

std::vector<std::string> desktopLocaleKeys(std::string_view locale) {
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string_view modifier;
    if (const size_t at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at);
        locale = locale.substr(0, at);
    }
    if (const size_t dot = locale.find('.'); dot != std::string_view::npos) {
        locale = locale.substr(0, dot);
    }
    std::string_view lang = locale, country;
    if (const size_t us = locale.find('_'); us != std::string_view::npos) {
        lang = locale.substr(0, us);
        country = locale.substr(us);
    }
    std::vector<std::string> keys;
    if (!country.empty() && !modifier.empty()) {
        keys.push_back(std::string(lang) + std::string(country) + std::string(modifier));
    }
    if (!country.empty()) keys.push_back(std::string(lang) + std::string(country));
    if (!modifier.empty()) keys.push_back(std::string(lang) + std::string(modifier));
    if (!lang.empty()) keys.push_back(std::string(lang));
    return keys;
}

DesktopEntry parseDesktopEntry(std::string_view text, const std::vector<std::string>& locales) {
    DesktopEntry entry;
    bool inMain = false;
    std::string plainName;
    size_t bestRank = locales.size();  // rank of the localised name taken so far
    std::string tryExec, exec;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        if (key == "Name") {
            plainName = value;
        } else if (key.starts_with("Name[") && key.ends_with("]")) {
            const std::string_view locale = key.substr(5, key.size() - 6);
            for (size_t rank = 0; rank < bestRank; ++rank) {
                if (locales[rank] == locale) {
                    bestRank = rank;
                    entry.name = value;
                    break;
                }
            }
        } else if (key == "Icon") {
            entry.icon = NameText::cleaned(value, NameText::LineBreaks::dropped);
        } else if (key == "Hidden") {
            entry.hidden = isTrue(value);
        } else if (key == "NoDisplay") {
            entry.noDisplay = isTrue(value);
        } else if (key == "Type") {
            entry.application = value == "Application";
        } else if (key == "TryExec") {
            tryExec = value;
        } else if (key == "Exec") {
            exec = value;
        } else if (key == "StartupWMClass") {
            entry.startupWMClass = NameText::cleaned(value, NameText::LineBreaks::dropped);
        } else if (key == "X-Flatpak") {
            entry.flatpakId = NameText::cleaned(value, NameText::LineBreaks::dropped);
        }
    }
    if (bestRank == locales.size()) entry.name = plainName;
    entry.name = NameText::trimmed(NameText::cleaned(entry.name, NameText::LineBreaks::asSpaces));
    std::vector<std::string> program = words(exec);
    // "env VAR=value program ..." runs the program.
    size_t first = 0;
    if (!program.empty() && basename(program[0]) == "env") {
        first = 1;
        while (first < program.size() && program[first].find('=') != std::string::npos) ++first;
    }
    if (first < program.size() && basename(program[first]) == "flatpak") {
        entry.runsFlatpak = true;
        return entry;
    }
    if (!tryExec.empty()) entry.executables.push_back(basename(tryExec));
    if (first < program.size()) {
        std::string name = basename(program[first]);
        if (!name.empty() && (entry.executables.empty() || entry.executables[0] != name)) {
            entry.executables.push_back(std::move(name));
        }
    }
    return entry;
}

std::optional<std::string> desktopIdOf(std::string_view relative) {
    constexpr std::string_view suffix = ".desktop";
    if (relative.size() <= suffix.size() || !relative.ends_with(suffix)) return std::nullopt;
    std::string id(relative.substr(0, relative.size() - suffix.size()));
    for (char& c : id) {
        if (c == '/') c = '-';
    }
    return id;
}

}  // namespace ondrel
