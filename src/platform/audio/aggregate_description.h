#pragma once
// What a private aggregate device is made of: process taps (by their UUID), sub-devices (by
// UID) and the device whose clock it follows. With a sub-device, the aggregate's input streams
// are the sub-device's followed by the tap's, and its output streams are the sub-device's: one
// IO proc reads the tap and plays into the sub-device in the same cycle.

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
