#include "core/system/localized_text.h"

#include <atomic>

namespace ondrel {

namespace {
std::atomic<Translator> currentTranslator{nullptr};
}  // namespace

void setTranslator(Translator translator) {
    currentTranslator.store(translator);
}

std::string tr(std::string_view english, std::string_view comment) {
    if (Translator translator = currentTranslator.load()) return translator(english, comment);
    return std::string(english);
}

std::string isolated(std::string_view value) {
    std::string out = "\u2068";
    out.append(value);
    out += "\u2069";
    return out;
}

std::string substitute(std::string_view format, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(format.size());
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        const std::string_view rest = format.substr(i + 1);
        size_t length = 0;
        if (rest.starts_with("%")) {
            out += '%';
            ++i;
            continue;
        }
        if (rest.starts_with("@")) {
            length = 1;
        } else if (rest.starts_with("lld")) {
            length = 3;
        } else {
            out += '%';
            continue;
        }
        if (next < args.size()) out += args[next];
        ++next;
        i += length;
    }
    return out;
}

std::string trFormat(std::string_view format, const std::vector<std::string>& args,
                     std::string_view comment) {
    return substitute(tr(format, comment), args);
}

std::string andList(const std::vector<std::string>& items) {
    if (items.empty()) return {};
    std::string running = items.front();
    for (size_t i = 1; i < items.size(); ++i) {
        running = trFormat("%@ and %@", {running, items[i]}, "Joins two items of a list");
    }
    return running;
}

}  // namespace ondrel
