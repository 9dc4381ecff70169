#pragma once
// The state an AirPlay sender reports. `failed` carries a plain lower-case sentence or the
// tool's own error line; every other kind carries no text.

#include <string>

namespace ondrel {

struct AirPlayStatus {
    enum class Kind {
        failed,
        connecting,        // the tool was launched
        streaming,         // the tool reported that playback started
        authRequired,      // the receiver requires pairing
        forbidden,         // the receiver refused this computer (HTTP 403)
        stopped,           // stop() ran, or the tool ended with status 0
        clockStalled,      // the tool's PTP clock stalled before the stream started
        needsApproval,     // refused with HTTP 400: waiting for approval on the receiver
        clockUnshared,     // PTP was asked for but the tool fell back to NTP
        passwordRequired,  // the receiver refused the authentication
    };

    Kind kind = Kind::connecting;
    std::string text;  // `failed` only

    static AirPlayStatus failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static AirPlayStatus of(Kind kind) { return {kind, {}}; }

    bool operator==(const AirPlayStatus&) const = default;
};

// "failed(unresolved host)", "streaming"…, for logs and test output.
std::string describe(const AirPlayStatus& status);

}  // namespace ondrel
