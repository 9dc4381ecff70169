#pragma once
// The common face of the two Cast senders (the Default Media Receiver sender and the sync
// sender) that the application model keeps per Cast slot, and the status both report.

#include <cstdint>
#include <functional>
#include <string>

#include "core/airplay/airplay_metadata.h"
#include "core/netout/network_render.h"

namespace ondrel {

// The engine's network pull for one slot, at the sender's stream rate (the model binds the
// slot through its pull gate). Called on the sender's pump thread.
using CastRender = NetworkRender;

struct CastSenderStatus {
    enum class Kind { failed, connecting, buffering, streaming, unreachable, replaced, stopped };

    Kind kind = Kind::connecting;
    std::string reason;  // only for `failed`: a plain lower-case English sentence

    static CastSenderStatus failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
    static CastSenderStatus of(Kind kind) { return {kind, {}}; }

    bool operator==(const CastSenderStatus&) const = default;
    // "failed(the TV closed the connection)", "streaming", ... for trace lines.
    std::string text() const;
};

// Both callbacks are always called on the main queue; the owner sets them before start().
class CastOutputSender {
  public:
    virtual ~CastOutputSender() = default;

    std::function<void(const CastSenderStatus&)> onStatus;
    std::function<void(double latencyMs)> onLatency;

    // Starts the one attempt of this sender; returns at once.
    virtual void start() = 0;
    // Stops the attempt; may block the caller for at most 0.8 seconds.
    virtual void stop() = 0;
    // The now-playing record (AirPlaySender::Metadata); may be called before start().
    virtual void send(const AirPlayMetadata& metadata) = 0;
};

}  // namespace ondrel
