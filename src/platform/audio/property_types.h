#pragma once
// The value type of each selector, so that both backends refuse a write of the wrong type
// the same way.

#include <cstdint>

#include "platform/audio/property_value.h"

namespace ondrel {

// True when `value` holds the type that properties with this selector carry. Unknown
// selectors accept nothing.
bool valueHasPropertyType(uint32_t selector, const PropertyValue& value);

}  // namespace ondrel
