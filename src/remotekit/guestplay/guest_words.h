#pragma once
// Sentences the phone-side guest pieces give to people. They are written in English and
// looked up in the application's strings catalogue through a lookup the application
// installs at start-up; without one they stay in English.

#include <string>
#include <string_view>

namespace ondrel::GuestWords {

// Takes a catalogue key (the English sentence, "%lld" where a number goes) and gives the
// sentence for the current language, with the same placeholder.
using Lookup = std::string (*)(std::string_view key);

// Installs the lookup; nullptr goes back to English. Install before use, not concurrently.
void setLookup(Lookup lookup);

std::string text(std::string_view key);

// The sentence with `n` written in place of its "%lld", in one pass: nothing else in the
// sentence is read as a placeholder.
std::string counted(std::string_view key, long long n);

}  // namespace ondrel::GuestWords
