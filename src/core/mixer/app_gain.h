#pragma once
// The seam between the model, which decides how loud each application is heard, and whatever
// makes that happen: a gain per application over its process objects, handed over as one map.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ondrel {

struct AppGain {
    std::vector<uint32_t> objects;  // the application's process objects, in its list order
    float gain = 1;                 // linear: 0 silent, 1 unchanged

    bool operator==(const AppGain&) const = default;
};

// Application id -> its wanted gain. Applications at exactly 1 are left out.
using AppGainMap = std::map<std::string, AppGain>;

// The gain of any application id, decided as the maps are: for a stream that starts (or moves)
// before the next map covers it. A self-contained copy that any thread may call.
using GainRule = std::function<float(const std::string& id)>;

// Main thread only. Each map is the whole wish and replaces the last one: an application missing
// from it is to be heard unchanged again. Must return promptly.
class AppGainSink {
  public:
    virtual ~AppGainSink() = default;
    virtual void apply(const AppGainMap& gains) = 0;
    // Replaces the rule for streams no map covers yet.
    virtual void applyRule(GainRule /*rule*/) {}
};

// Stands in while no mixer runs: gains have no effect.
class NullGainSink final : public AppGainSink {
  public:
    void apply(const AppGainMap&) override {}
};

}  // namespace ondrel
