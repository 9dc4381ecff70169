#include "core/netout/network_identity.h"

#include <utility>

#include "platform/bonjour/local_network.h"
#include "platform/host/host.h"
#include "platform/text/utf8.h"

namespace ondrel {

std::string asciiSafe(std::string_view text) {
    // Valid UTF-8 keeps ASCII characters as single bytes and never uses such bytes inside a
    // longer sequence, so the printable bytes are the printable characters.
    std::string out;
    for (const char c : decodeUtf8Lossy(text)) {
        if (c >= 0x20 && c <= 0x7E) out.push_back(c);
    }
    return out;
}

std::string networkSenderName(const std::optional<std::string>& computerName) {
    std::string name = computerName ? decodeUtf8Lossy(*computerName) : std::string();
    static const std::pair<std::string_view, char> kQuotes[] = {
        {"\u2018", '\''}, {"\u2019", '\''}, {"\u201C", '"'}, {"\u201D", '"'}};
    for (const auto& [quote, plain] : kQuotes) {
        for (size_t at = name.find(quote); at != std::string::npos; at = name.find(quote, at)) {
            name.replace(at, quote.size(), 1, plain);
        }
    }
    std::string safe = asciiSafe(name);
    const size_t first = safe.find_first_not_of(' ');
    const size_t last = safe.find_last_not_of(' ');
    safe = first == std::string::npos ? std::string() : safe.substr(first, last - first + 1);
    return safe.empty() ? "Ondrel" : safe + " (Ondrel)";
}

const std::string& networkSenderName() {
    static const std::string name = networkSenderName(computerName());
    return name;
}

std::optional<std::string> localAddressToward(const std::string& host) {
    return localIPv4Reaching(host);
}

}  // namespace ondrel
