#include "platform/audio/sink_names.h"

#include <algorithm>

namespace ondrel {

namespace {

bool keptInName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// An argument's value as a server that reads escapes reads it: a backslash stands for the
// character after it (a last one for nothing).
std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && ++i == text.size()) break;
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

bool isPlainSinkName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), keptInName);
}

std::string sinkNameArgument(std::string_view name) {
    if (isPlainSinkName(name)) return std::string(name);
    const bool doubles = name.find('"') != std::string_view::npos;
    const bool singles = name.find('\'') != std::string_view::npos;
    const char quote = doubles && !singles ? '\'' : '"';
    std::string value(1, quote);
    for (char c : name) {
        if (doubles && singles && (c == '"' || c == '\\')) value.push_back('\\');
        value.push_back(c);
    }
    value.push_back(quote);
    return value;
}

std::string pulseSinkName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (!keptInName(c)) c = '_';
    }
    return out;
}

bool isServerSinkNameOf(std::string_view sinkName, std::string_view asked) {
    if (sinkName.empty() || sinkName == asked) return false;
    std::string value = sinkNameArgument(asked);
    if (value.size() >= 2 && !isPlainSinkName(asked)) value = value.substr(1, value.size() - 2);
    const std::string read = unescaped(value);
    // As PipeWire 0.3.65 keeps it, as a server that reads escapes reads it, and as PulseAudio
    // names it (from the argument, or from the name itself as its rule has it).
    return sinkName == value || sinkName == read || sinkName == pulseSinkName(read) ||
           sinkName == pulseSinkName(asked);
}

}  // namespace ondrel
