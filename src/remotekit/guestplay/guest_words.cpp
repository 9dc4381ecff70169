#include "remotekit/guestplay/guest_words.h"

#include <atomic>

namespace ondrel::GuestWords {
namespace {
std::atomic<Lookup> installed{nullptr};
}

void setLookup(Lookup lookup) {
    installed.store(lookup, std::memory_order_release);
}

std::string text(std::string_view key) {
    const Lookup lookup = installed.load(std::memory_order_acquire);
    return lookup ? lookup(key) : std::string(key);
}

std::string counted(std::string_view key, long long n) {
    const std::string sentence = text(key);
    constexpr std::string_view placeholder = "%lld";
    const std::size_t at = sentence.find(placeholder);
    if (at == std::string::npos) return sentence;
    return sentence.substr(0, at) + std::to_string(n) + sentence.substr(at + placeholder.size());
}

}  // namespace ondrel::GuestWords
