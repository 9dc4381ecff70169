#pragma once
// Where a property lives on an audio object: selector, scope and element.

#include <cstdint>

#include "platform/audio/four_cc.h"

namespace ondrel {

inline constexpr uint32_t kScopeGlobal = fourCC("glob");
inline constexpr uint32_t kScopeInput = fourCC("inpt");
inline constexpr uint32_t kScopeOutput = fourCC("outp");

// Element 0 is the main element; elements 1... are channels 1... (volume controls).
inline constexpr uint32_t kElementMain = 0;

// Listener addresses may use these to match every selector, scope or element.
inline constexpr uint32_t kSelectorWildcard = fourCC("****");
inline constexpr uint32_t kScopeWildcard = fourCC("****");
inline constexpr uint32_t kElementWildcard = 0xFFFFFFFFu;

struct PropertyAddress {
    uint32_t selector = 0;
    uint32_t scope = kScopeGlobal;
    uint32_t element = kElementMain;

    friend bool operator==(const PropertyAddress&, const PropertyAddress&) = default;
};

// True when `pattern` (which may hold wildcards) covers `address`.
constexpr bool addressMatches(const PropertyAddress& pattern, const PropertyAddress& address) {
    return (pattern.selector == kSelectorWildcard || pattern.selector == address.selector) &&
           (pattern.scope == kScopeWildcard || pattern.scope == address.scope) &&
           (pattern.element == kElementWildcard || pattern.element == address.element);
}

}  // namespace ondrel
