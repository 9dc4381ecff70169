#pragma once
// Turns one engine output slot into timed Sendspin audio for one connection at a time: a pump
// thread pulls 10 ms of 48 kHz stereo every 10 ms, converts it to 16-bit samples and sends it
// as a chunk stamped with the moment the receiver must play it. Beside the pump it sends the
// now-playing message (with the artwork as a small JPEG data URL) and answers clock probes.
// Its owner (a guest's sender or the synced Cast sender) sends the hello and "stream/end".
//
// Threads: beginStream, sendMetadata, stopPump and the setters come from the owner's serial
// queue; the pump runs on its own thread; answerClock runs on the Sendspin server's client
// thread. One lock guards the mutable fields and is never held while rendering, sending,
// converting an image or sleeping. Must be owned by a std::shared_ptr.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/netout/network_pump.h"
#include "core/netout/network_render.h"
#include "core/sendspin/sendspin_transport.h"

namespace ondrel {

class SendspinWebSocketServer;

// The engine's network pull for one slot: fills `interleaved` with `frames` stereo frames of
// 48 kHz float, due at the slot's pump time (MultiOutputEngine::renderNetworkSlot with the slot
// bound).
using SendspinRender = NetworkRender;

// The play-ahead lead: "ONDREL_SENDSPIN_LEAD_MS" when it reads as a finite number, limited to
// 0...5,000 ms; else 500 ms. Read afresh on every call.
double sendspinLeadMs();

class SendspinStream : public std::enable_shared_from_this<SendspinStream> {
  public:
    // The now-playing record the stream passes on (the item id is not sent).
    struct Metadata {
        std::string title;
        std::string artist;
        std::string album;
        std::string itemID;
        std::optional<std::string> artworkFile;  // path of an image file
        bool operator==(const Metadata&) const = default;
    };

    static constexpr int sampleRate = 48'000;
    static constexpr uint32_t chunkFrames = 480;  // 10 ms
    static constexpr double maxLeadMs = 5'000.0;
    static constexpr double pumpExitWaitSec = 0.05;
    static constexpr int artworkMaxPixels = 300;

    // Nothing starts until beginStream. The lead is limited to 0...maxLeadMs (a lead that is
    // not finite counts as 0).
    SendspinStream(std::shared_ptr<SendspinTransport> transport, double leadMs,
                   std::string threadName, SendspinRender render);

    // Announces "stream/start" to the connection, makes it the target on a new timeline, and
    // starts the pump if it is not running.
    void beginStream(int64_t connection);
    // Sends "server/state" with the stored record (or "Ondrel" and nothing else without one).
    void sendMetadata(int64_t connection);
    // Stops the pump and clears the target; waits at most 50 ms for the thread to end.
    void stopPump();

    // The owner's three fields.
    void clearTarget();
    void setRender(SendspinRender render);
    void setMetadata(std::optional<Metadata> meta);

    double leadMs() const { return leadMs_; }

    // Answers a "client/time" from the server's current connection with a "server/time"
    // built as it is written. True when the text was a "client/time" (answered or not).
    static bool answerClock(const std::string& text, int64_t connection, int64_t receivedUs,
                            SendspinWebSocketServer& server);

    // "data:image/jpeg;base64,..." of the image scaled to at most maxPixels on its longer
    // side, oriented as the file says, JPEG quality 0.8; none when it cannot be read.
    static std::optional<std::string> dataURL(const std::string& path, int maxPixels);

  private:
    // Where the chunks of the current target sit on the receiver's timeline.
    struct Timeline {
        std::optional<uint64_t> epoch;
        bool anchorNeeded = true;
        int64_t anchorUs = 0;
        uint64_t anchorFrame = 0;
    };
    void startPump();
    // The pump's sink: stamps and sends one block to the target; false once this pump run
    // has been stopped.
    bool send(const NetworkPump::Block& block, uint64_t run, Timeline& timeline);
    std::optional<std::string> artworkDataURL(const std::optional<std::string>& path);

    const std::shared_ptr<SendspinTransport> transport_;
    const double leadMs_;
    const std::string threadName_;

    std::mutex lock_;
    std::shared_ptr<const SendspinRender> render_;  // replaced whole, copied without allocating
    std::optional<int64_t> target_;
    uint64_t epoch_ = 0;
    bool pumping_ = false;
    uint64_t pumpRun_ = 0;
    std::shared_ptr<NetworkPump> pump_;
    std::optional<Metadata> meta_;
    struct ArtworkCache {
        std::string path;
        std::optional<std::string> url;  // none: the conversion failed
    };
    std::optional<ArtworkCache> artworkCache_;
};

}  // namespace ondrel
