#include "platform/bonjour/txt_record.h"

namespace ondrel {

TxtRecord txtFromEntries(const std::vector<std::string>& entries) {
    TxtRecord txt;
    for (const std::string& entry : entries) {
        const size_t equals = entry.find('=');
        std::string key = entry.substr(0, equals);
        if (key.empty()) continue;
        std::string value = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
        txt.emplace(std::move(key), std::move(value));  // keeps the first of a repeated key
    }
    return txt;
}

std::vector<std::string> txtEntries(const TxtRecord& txt) {
    std::vector<std::string> entries;
    for (const auto& [key, value] : txt) {
        if (key.empty() || key.find('=') != std::string::npos) continue;
        entries.push_back(key + "=" + value);
    }
    return entries;
}

}  // namespace ondrel
