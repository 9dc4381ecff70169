#pragma once
// User-facing texts: the English source strings looked up in the application's language, the
// directional isolates around values placed inside sentences, and one-pass substitution so
// that a value from outside is never read as a format. Any thread.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// Looks an English source string up in the application's language; `comment` is the
// translator's note. The application installs one at start; without one the English text is
// used. The result must not depend on anything but its arguments.
using Translator = std::string (*)(std::string_view english, std::string_view comment);
void setTranslator(Translator translator);

std::string tr(std::string_view english, std::string_view comment = {});

// The value between U+2068 (first strong isolate) and U+2069 (pop directional isolate), so that
// it reads in its own direction inside text of the other direction.
std::string isolated(std::string_view value);

// Replaces the placeholders "%@" and "%lld" of `format` by `args` in order, in one pass:
// substituted text is never scanned again. "%%" is a percent sign; a placeholder without an
// argument becomes empty.
std::string substitute(std::string_view format, const std::vector<std::string>& args);

// tr(format, comment) with its placeholders substituted.
std::string trFormat(std::string_view format, const std::vector<std::string>& args,
                     std::string_view comment = {});

// Joins the items pairwise from the left through the localised "%@ and %@" (three items read
// "A and B and C"); one item is itself, none is the empty text.
std::string andList(const std::vector<std::string>& items);

}  // namespace ondrel
