#include "platform/host/host.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <mutex>
#include <sstream>

namespace ondrel {

namespace {

std::mutex gMutex;
bool gFixed = false;
std::optional<std::string> gFixedName;

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// One shell-style value: "double quoted" (backslash escapes \" \\ \$ \`), 'single quoted' or
// bare words with backslash escapes; adjacent pieces join, as the shell joins them.
std::string unquote(std::string_view raw) {
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        const char c = raw[i];
        if (c == '"') {
            for (++i; i < raw.size() && raw[i] != '"'; ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size() &&
                    std::string_view("\"\\$`").find(raw[i + 1]) != std::string_view::npos) {
                    ++i;
                }
                out.push_back(raw[i]);
            }
            ++i;
        } else if (c == '\'') {
            for (++i; i < raw.size() && raw[i] != '\''; ++i) out.push_back(raw[i]);
            ++i;
        } else if (c == '\\' && i + 1 < raw.size()) {
            out.push_back(raw[i + 1]);
            i += 2;
        } else if (c == '#' && (i == 0 || raw[i - 1] == ' ' || raw[i - 1] == '\t')) {
            break;  // a comment after the value
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

std::optional<std::string> systemComputerName() {
    std::ifstream file("/etc/machine-info");
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        if (auto pretty = prettyHostnameFromMachineInfo(text.str())) return pretty;
    }
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
        const std::string_view name = trim(host);
        if (!name.empty()) return std::string(name);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> prettyHostnameFromMachineInfo(std::string_view text) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        if (!line.starts_with(key)) continue;
        const std::string value(trim(unquote(line.substr(key.size()))));
        found = value.empty() ? std::nullopt : std::optional<std::string>(value);  // last wins
    }
    return found;
}

std::optional<std::string> computerName() {
    {
        std::lock_guard lock(gMutex);
        if (gFixed) return gFixedName;
    }
    return systemComputerName();
}

void fixComputerName(std::optional<std::string> name) {
    std::lock_guard lock(gMutex);
    gFixed = true;
    gFixedName = std::move(name);
}

void unfixComputerName() {
    std::lock_guard lock(gMutex);
    gFixed = false;
    gFixedName.reset();
}

}  // namespace ondrel
