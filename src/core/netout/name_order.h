#pragma once
// Ordering of names shown in lists: case-insensitive, by the collation of the user's locale
// (from the environment; the plain code-point order where it has none). Any thread.

#include <string>
#include <string_view>

namespace ondrel {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int compareNamesForList(std::string_view a, std::string_view b);

}  // namespace ondrel
