#pragma once
// Trimming of names typed by the user (zone names, output names, group names): white space and
// line breaks at both ends, Unicode ones included, are taken off. Any thread.

#include <string>
#include <string_view>

namespace ondrel {

std::string trimmedWhitespace(std::string_view text);

}  // namespace ondrel
