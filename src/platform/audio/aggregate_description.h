#pragma once
// What a private aggregate device is made of: process taps (by their UUID), sub-devices (by
// UID) and the device whose clock it follows.

#include <string>
#include <vector>

namespace ondrel {

struct AggregateTap {
    std::string uuid;
    bool driftCompensation = false;

    friend bool operator==(const AggregateTap&, const AggregateTap&) = default;
};

struct AggregateDescription {
    std::string name;
    std::string uid;
    bool isPrivate = true;
    std::vector<AggregateTap> taps;
    std::vector<std::string> subDeviceUIDs;
    std::string clockDeviceUID;

    friend bool operator==(const AggregateDescription&, const AggregateDescription&) = default;
};

}  // namespace ondrel
