#pragma once
// TXT record entries ("key=value" byte strings, as DNS-SD carries them) to and from TxtRecord.

#include <string>
#include <vector>

#include "platform/bonjour/bonjour.h"

namespace ondrel {

// An entry without "=" is a key with the empty value; an entry with an empty key is ignored;
// of two entries with the same key the first counts (the DNS-SD rule).
TxtRecord txtFromEntries(const std::vector<std::string>& entries);
// "key=value" entries, in key order. Keys holding "=" or empty keys are left out (no entry
// could carry them).
std::vector<std::string> txtEntries(const TxtRecord& txt);

}  // namespace ondrel
