#pragma once
// The colour index a row gets: for a new row the hue the fewest rows use, for a stored row
// without one a hue spread by its slot. Five hues, 0...4. Pure; any thread.

#include <cstdint>
#include <vector>

namespace ondrel::RowHues {

// The least-used hue among 0...4 (other values are ignored); ties go 0, 4, 2, 1, 3.
int nextHue(const std::vector<int>& taken);
// round(slot / (count − 1) × 4), halves away from zero; 0 for fewer than two rows.
int legacyHue(int slot, int count);
// A stored colour index brought into 0...4 (taken modulo five, never negative), so that a
// damaged value can never pick a colour past the last.
int storedHue(int64_t stored);

}  // namespace ondrel::RowHues
