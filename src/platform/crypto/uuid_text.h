#pragma once
// A fresh random (version 4) UUID in its canonical upper-case 36-character form, from the
// system's secure random source: the one UUID maker of the process, for names that must not
// be guessed or reused (pipes, server ids, device and group ids).

#include <string>

namespace ondrel {

std::string randomUUIDText();

}  // namespace ondrel
