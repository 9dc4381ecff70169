#pragma once
// A benchmark's setting from the environment: the number `name` holds, or `fallback` when it
// is unset or empty.

#include <cstdlib>

namespace ondrel::bench {

inline double envNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atof(text) : fallback;
}

}  // namespace ondrel::bench
