#pragma once
// The text form of the standard domain on disk: one JSON object from key to value.
// JSON has no bytes, so a data value is written as {"$data":"<base64>"}; a dictionary key
// that begins with "$" is written with one more "$" in front, so no stored dictionary can be
// mistaken for data.

#include <optional>
#include <string>
#include <string_view>

#include "platform/defaults/defaults.h"

namespace ondrel {

std::string encodeDefaultsDocument(const DefaultsDictionary& values);
// nullopt (with the reason in `error`) when the text is not such a document.
std::optional<DefaultsDictionary> decodeDefaultsDocument(std::string_view text,
                                                         std::string* error = nullptr);

std::string encodeBase64(const Bytes& bytes);
// Strict: standard alphabet, padded; nullopt for anything else.
std::optional<Bytes> decodeBase64(std::string_view text);

}  // namespace ondrel
