#pragma once
// A closed band of frequencies in Hz.

namespace ondrel {

struct FrequencyBand {
    double lowHz = 0;
    double highHz = 0;

    bool operator==(const FrequencyBand&) const = default;
};

}  // namespace ondrel
