#pragma once
// A fresh random (version 4) UUID in its canonical upper-case 36-character form, for names
// that must not be guessed or reused.

#include <string>

namespace ondrel {

std::string makeUUIDText();

}  // namespace ondrel
