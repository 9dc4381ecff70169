#pragma once
// The step keys of sliders: arrows by 1 % (10 % with Shift), Page Up and Page Down by 10 %,
// Home and End to the ends; the horizontal arrows swap in a right-to-left layout. Pure.

#include <optional>

namespace ondrel {

enum class SliderKey { up, down, pageUp, pageDown, home, end };

namespace SliderKeys {

// The slider key of a Qt key, or none.
std::optional<SliderKey> fromKey(int qtKey, bool rightToLeft);
// The new value (0…1, a whole percent) after the key; a value that is not finite counts as 0.
double step(SliderKey key, double value, bool large);

}  // namespace SliderKeys

}  // namespace ondrel
