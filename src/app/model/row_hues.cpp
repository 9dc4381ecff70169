#include "app/model/row_hues.h"

#include <array>
#include <cmath>

namespace ondrel::RowHues {

int nextHue(const std::vector<int>& taken) {
    std::array<int, 5> counts{};
    for (int hue : taken) {
        if (hue >= 0 && hue <= 4) ++counts[static_cast<size_t>(hue)];
    }
    int best = 0;
    for (int candidate : {4, 2, 1, 3}) {
        if (counts[static_cast<size_t>(candidate)] < counts[static_cast<size_t>(best)]) {
            best = candidate;
        }
    }
    return best;
}

int legacyHue(int slot, int count) {
    if (count < 2) return 0;
    return static_cast<int>(std::round(static_cast<double>(slot) / (count - 1) * 4.0));
}

int storedHue(int64_t stored) {
    const int64_t hue = stored % 5;
    return static_cast<int>(hue < 0 ? hue + 5 : hue);
}

}  // namespace ondrel::RowHues
