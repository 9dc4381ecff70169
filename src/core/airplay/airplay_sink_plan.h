#pragma once
// How a receiver is reached through the sound server's RAOP sink, read from its Bonjour TXT
// record: the transport, encryption and codec it takes that the sink can send, whether it asks
// for a password, or why the sink cannot play to it at all.

#include <optional>
#include <string>

#include "core/airplay/airplay_receiver.h"

namespace ondrel {

struct AirPlaySinkPlan {
    std::string transport = "udp";    // "udp" or "tcp"
    std::string encryption = "none";  // "none" or "RSA"
    std::string codec = "PCM";
    bool needsPassword = false;
    // A plain lower-case sentence when the sink cannot play to this receiver.
    std::optional<std::string> refusal;

    bool operator==(const AirPlaySinkPlan&) const = default;
};

AirPlaySinkPlan planAirPlaySink(const AirPlayReceiver& receiver);

// The sink's device UID for a receiver: a fixed prefix, the receiver's id reduced to letters,
// digits, '-' and '_' (others become '_') and a hash of the whole id, so a sink made again
// keeps its UID and two ids that reduce alike do not share one.
std::string airplaySinkUID(const std::string& receiverID);

}  // namespace ondrel
