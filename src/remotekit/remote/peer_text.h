#pragma once
// Checks and cleaning for identifiers and names that a peer sends over the remote link,
// applied before they are stored, used as keys or shown. Pure functions, any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel {

// The longest phone identifier accepted (a UUID has 36 characters).
inline constexpr size_t maxPhoneIDBytes = 64;
// The most characters of a peer's name that are kept.
inline constexpr size_t maxPeerNameCharacters = 40;

// A phone identifier is 1 to 64 ASCII letters, digits, "-", "_" or ".": it is joined into
// keys and signed byte strings with "|" and stored as a keychain account, so anything else
// (separators, control characters, unbounded length) is refused.
bool isSafePhoneID(std::string_view phoneID);

// A peer's display name, cleaned: bytes that are not UTF-8 become U+FFFD; line breaks,
// control characters (C0, DEL, C1) and bidirectional overrides, embeddings and isolates are
// dropped; at most `maxCharacters` user-perceived characters are kept (combining marks,
// variation selectors, emoji modifiers and joined emoji stay with their base). The result may
// be empty.
std::string cleanPeerName(std::string_view name, size_t maxCharacters = maxPeerNameCharacters);

}  // namespace ondrel
