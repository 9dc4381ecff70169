#pragma once
// The built-in equaliser presets. Names and details are English source strings that the views
// translate; ids are stable and never translated. Any thread.

#include <string>
#include <vector>

#include "core/settings/eq_settings.h"

namespace ondrel {

struct EQPreset {
    std::string id;
    std::string name;
    std::string detail;
    EQSettings settings;

    bool operator==(const EQPreset&) const = default;

    // Flat, then More bass, Small speaker, Voice, Bright, Warm and Late night; every preset is
    // enabled, and each preamp but Flat's is the bands' suggested preamp at 48 kHz, computed on
    // first use.
    static const std::vector<EQPreset>& all();
};

}  // namespace ondrel
