#pragma once
// Plays one guest's engine slot to the guest's phone: answers the guest's hello, sends the
// now-playing record, begins the timed Sendspin stream half a second later on the guest's
// current WebSocket, follows the guest through drops and returns, and stops and starts with
// the system's sending. Reports a four-valued status for the guest's row.
//
// Threads: the owner (the application model) calls everything from the main thread, where
// onStatus runs too. The fields live on the sender's serial queue "ondrel.guest.sender";
// detach(), pause(), stop() and currentStatus() wait for it (pause and stop up to 50 ms more
// for the pump), the rest return at once. The stream's pump runs on its "GuestPump" thread.
// Must be owned by a std::shared_ptr.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/airplay/airplay_metadata.h"
#include "core/sendspin/sendspin_stream.h"
#include "core/sendspin/sendspin_transport.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

class GuestSender : public std::enable_shared_from_this<GuestSender> {
  public:
    enum class Status {
        waiting,       // sending and connected, the stream not begun yet
        playing,       // timed audio flows to the current connection
        reconnecting,  // the connection is gone; the guest may come back
        paused,        // the system is not sending
    };

    // The output latency a new guest row reports: none, because the guest page and the phone
    // application each play every frame its headroom after its stamp with their own output
    // latency already taken off; counting a figure here as well would play the other rows that
    // much late against the guest.
    static constexpr double assumedPhoneOutputMs = 0.0;
    // From a hello (or play()) to the first chunk.
    static constexpr double startDelaySec = 0.5;
    // What a guest's stream adds to its row in the delay plan: the Sendspin lead plus the
    // client's headroom. Read afresh each time (the lead can be overridden).
    static double streamLatencyMs();

    // `server` is the guest server (any transport in tests); `render` fills interleaved stereo
    // 48 kHz frames from the guest's slot. Nothing is sent and no thread starts.
    GuestSender(std::string clientID, int64_t connection, std::shared_ptr<SendspinTransport> server,
                SendspinRender render);
    // Stops the pump if stop() was never called.
    ~GuestSender();
    GuestSender(const GuestSender&) = delete;
    GuestSender& operator=(const GuestSender&) = delete;

    const std::string& clientID() const { return clientID_; }
    const std::string& serverID() const { return serverID_; }

    // Main thread only.
    void setOnStatus(std::function<void(Status)> handler) { onStatus_ = std::move(handler); }
    Status currentStatus();

    // The guest's row moved to another engine slot: the next chunk comes from the new one.
    void setRender(SendspinRender render);
    // A text message from the guest (its hello, state or goodbye).
    void handle(std::string text, int64_t fromConnection);
    // The guest came back on a new connection; its stream begins again after its new hello.
    void attach(int64_t connection);
    // The guest's connection was lost.
    void detach();
    // The system started sending.
    void play();
    // The system stopped sending: "stream/end" when streaming, the pump stops.
    void pause();
    // A new now-playing record; it reaches the guest at once, or with the hello's answer.
    void send(const AirPlayMetadata& meta);
    // The sender ends for good; later calls do nothing.
    void stop();

  private:
    void scheduleStart();
    void dropLocked();
    void report(Status status);
    void endStreamLocked();

    const std::string clientID_;
    const std::shared_ptr<SendspinTransport> server_;
    const std::shared_ptr<SendspinStream> stream_;
    const std::string serverID_;
    const std::shared_ptr<Queue> queue_;

    // Queue only.
    std::optional<int64_t> connection_;
    bool helloSeen_ = false;
    bool streaming_ = false;
    bool engineRunning_ = false;
    bool finished_ = false;
    uint64_t startToken_ = 0;
    Status status_ = Status::paused;

    std::function<void(Status)> onStatus_;  // main thread only
};

// Where new regular rows go relative to guest rows.
struct GuestSlots {
    GuestSlots() = delete;
    // The index of the first guest row, or the number of rows when there is none, so that
    // regular rows stay ahead of guest rows.
    static int insertionSlot(const std::vector<bool>& isGuest);
};

}  // namespace ondrel
