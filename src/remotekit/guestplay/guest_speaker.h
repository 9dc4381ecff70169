#pragma once
// A phone playing the Mac's sound as a guest speaker: where it stands (joining, playing,
// reconnecting after a dropped connection, or turned away for good), the playout
// constants, and which point of the Mac's timeline belongs in each buffer it renders.
// Plain values; each one is used from one thread at a time by its owner.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace ondrel {

namespace GuestSpeaker {

// How long after a connection was first lost the speaker keeps reconnecting.
inline constexpr double patience = 15.0;
// For the phone player's idle and silence handling; nothing here reads them.
inline constexpr double idleAfter = 2.0;
inline constexpr double silenceLimit = 4.0;

// True exactly for 48 kHz stereo 16-bit.
bool plays(int sampleRate, int channels, int bitDepth);

// The server-clock play-at time (µs) of the audio heard at `heardAt` (phone clock,
// seconds), given `offset` = server clock minus phone clock (seconds) and the client
// headroom: each frame is heard `headroomMs` after its stamp. Inputs must be finite and
// the result must fit in 64 bits (the caller's obligation).
int64_t playoutStartUs(double heardAt, double offset, double headroomMs);

}  // namespace GuestSpeaker

struct GuestSpeakerState {
    // The order is the case number.
    enum class Phase {
        join,          // not joined; the phone offers to join
        joining,       // connecting, or connected and waiting for the stream
        playing,       // a playable stream runs
        paused,        // connected, no stream
        reconnecting,  // the connection dropped; trying again within the patience
        removed,       // the Mac removed this phone for good
        full,          // every guest place was taken
        unsupported,   // the Mac started a stream this phone cannot play
    };

    Phase phase = Phase::join;
    // Phone-clock seconds when the current run of losses began; only while reconnecting.
    std::optional<double> lostSince;

    // Joining, playing, paused or reconnecting: the phases in which the speaker takes part.
    bool isIn() const;

    // True when the phone should connect.
    bool join();
    void leave();
    // The server's hello arrived.
    void hello();
    // True when the stream is playable and rendering should start.
    bool streamStarted(int sampleRate, int channels, int bitDepth);
    void streamEnded();
    void idle();
    // The connection closed. `status` is the roster's word for this phone when it has one.
    // True when the phone should reconnect.
    bool lost(int closeCode, const std::optional<std::string_view>& status, double at);

    bool operator==(const GuestSpeakerState&) const = default;
};

// The clock offset and output latency in force for the render path, which owns its copy
// and takes news only by argument.
struct GuestRenderClock {
    std::optional<double> offset;  // server clock minus phone clock, seconds
    double latency = 0;            // phone output latency, seconds

    // `offset`: none = no news; a value = the new offset, which may itself be none.
    // `latency`: none = no news. Returns the pair now in force.
    std::pair<std::optional<double>, double> read(
        std::optional<std::optional<double>> offset = std::nullopt,
        std::optional<double> latency = std::nullopt);

    bool operator==(const GuestRenderClock&) const = default;
};

}  // namespace ondrel
