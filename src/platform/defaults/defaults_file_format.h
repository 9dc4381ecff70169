#pragma once
// The text form of the standard domain on disk: one JSON object from key to value.
// JSON has no bytes, so a data value is written as {"$data":"<base64>"}; a dictionary key
// that begins with "$" is written with one more "$" in front, so no stored dictionary can be
// mistaken for data.
//
// A document is read entry by entry: one value that cannot be decoded (a bad data value, an
// unknown tag, text that is not UTF-8) loses only its own entry, never the other settings.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/defaults/defaults.h"

namespace ondrel {

std::string encodeDefaultsDocument(const DefaultsDictionary& values);

struct DecodedDefaults {
    DefaultsDictionary values;  // every entry that could be decoded
    // The entries left out: the key (made valid UTF-8) and why it was left out.
    std::vector<std::pair<std::string, std::string>> dropped;
};
// nullopt (with the reason in `error`) when the text is not a JSON object at all.
std::optional<DecodedDefaults> decodeDefaultsDocument(std::string_view text,
                                                      std::string* error = nullptr);

std::string encodeBase64(const Bytes& bytes);
// Strict: standard alphabet, padded; nullopt for anything else.
std::optional<Bytes> decodeBase64(std::string_view text);

}  // namespace ondrel
