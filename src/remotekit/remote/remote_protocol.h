#pragma once
// Protocol versions of the remote link, shared by both ends.

#include <cstdint>

namespace ondrel {

// The version every hello and every welcome carries.
inline constexpr int64_t remoteProtocolVersion = 3;
// The oldest version either end accepts from the other.
inline constexpr int64_t remoteProtocolMinimum = 2;

// The versions at which features arrived.
struct RemoteVersion {
    static constexpr int64_t handshake = 2;
    static constexpr int64_t rowEQPresets = 3;
};

}  // namespace ondrel
