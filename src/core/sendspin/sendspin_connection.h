#pragma once
// One WebSocket peer after the upgrade: a guest's phone or a synced Cast receiver.
// Inbound, the reader loop (run) turns bytes into frames, answers pings and closes,
// assembles text messages and hands each to onText with its arrival time. A frame that breaks
// the framing rules (unmasked, reserved bits or opcodes, a message started inside another,
// control frames fragmented or too long) ends the connection with close 1002, a text message
// that is not UTF-8 with 1007. Outbound, any
// thread may queue: text and control frames on a control queue that always goes first and is
// never dropped from, audio on a bounded queue that refuses frames when full. The socket is
// non-blocking; what it does not take at once is written by the next send or by the reader,
// which flushes at least every 20 ms.
//
// Threads: run() and onText belong to the thread that served the upgrade; the send
// operations, close(), droppedFrames() and lastInbound() may be called from any thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/webio/websocket_frame.h"
#include "platform/net/accepted_socket.h"

namespace ondrel {

class SendspinConnection {
  public:
    // Absent values mean the built-in ceiling (messages) or no limit (control queue).
    struct Limits {
        std::optional<int64_t> maxMessage;       // bytes, summed over a message's frames
        std::optional<int64_t> maxControlQueue;  // frame builders waiting
        bool operator==(const Limits&) const = default;
    };

    // Audio is queued only while the queue stays within two seconds of 48 kHz 16-bit stereo.
    static constexpr int64_t audioQueueBudget = 384'000;
    // The largest frame payload, and the largest assembled message, whatever the limits say.
    static constexpr int64_t maxFramePayload = 4'194'304;
    static constexpr std::size_t readSize = 4096;
    static constexpr int flushIntervalMs = 20;
    // Control frames may carry at most this much and are never fragmented.
    static constexpr std::size_t maxControlPayload = 125;
    static constexpr uint16_t closeProtocolError = 1002;
    static constexpr uint16_t closeInvalidData = 1007;  // a text message that is not UTF-8
    static constexpr uint16_t closeTooLarge = 1009;

    using TextHandler = std::function<void(const std::string& text, int64_t arrivalUs)>;
    using TextBuilder = std::function<std::string()>;

    // How long a closing connection waits for a frame being written, and then for the peer
    // to answer the close, before it lets go of the socket.
    static constexpr int closeLingerMs = 2000;

    // Takes a connected socket whose upgrade response is written.
    SendspinConnection(AcceptedSocket socket, int64_t id, Limits limits);
    ~SendspinConnection();
    SendspinConnection(const SendspinConnection&) = delete;
    SendspinConnection& operator=(const SendspinConnection&) = delete;

    int64_t id() const { return id_; }
    const Limits& limits() const { return limits_; }

    // Receives every complete text message. Set once, before run().
    void setOnText(TextHandler handler) { onText_ = std::move(handler); }

    // The reader loop: handles `leftover` (bytes that followed the HTTP head) first, then reads
    // until the connection ends, and closes the socket. `onEnded`, when given, runs as soon as
    // the connection takes nothing more, before the socket's last bytes are seen off (which
    // may take up to closeLingerMs). Blocks; called exactly once.
    void run(std::vector<uint8_t> leftover, const std::function<void()>& onEnded = {});

    // Queues a final text frame as a control frame.
    void sendText(std::string_view text);
    // Queues a text frame whose text is built only as it is about to be written. The builder
    // runs on the flushing thread with the connection's lock held: it must not call back in.
    void sendTextBuilding(TextBuilder build);
    void sendPing();
    // Offers one binary message to the audio queue; refused (and counted) when it would not fit.
    void sendBinary(std::span<const uint8_t> message);
    // Ends the connection. With a code, the close frame follows the frame being written (what
    // was queued behind it is dropped), and the reader then ends the socket gracefully, so
    // that the peer reads the code and never a reset; nothing is queued after it. Without a
    // code the socket is shut down at once.
    void close(std::optional<uint16_t> code);

    int64_t droppedFrames() const;
    // Monotonic seconds (hostSeconds) when bytes were last read; creation time at first.
    double lastInbound() const;
    bool isOpen() const;

    // The payload of the close frame that answers a peer's close payload: empty for an empty
    // one, its code when that is valid, else the protocol-error code.
    static std::vector<uint8_t> closeEcho(std::span<const uint8_t> received);
    static bool isValidCloseCode(uint16_t code);

  private:
    struct ControlItem {
        std::vector<uint8_t> frame;  // already encoded, or
        TextBuilder build;           // built when written
    };
    enum class Step { goOn, stop };

    void queueControl(ControlItem item);
    void queueControlLocked(ControlItem item);
    void flushLocked();
    void shutDownLocked(bool shutdownSocket);
    Step handle(std::vector<WebSocketFrame::Frame>& frames, int64_t arrivalUs);

    AcceptedSocket socket_;
    const int64_t id_;
    const Limits limits_;
    const int64_t messageCap_;

    mutable std::mutex lock_;
    bool isOpen_ = true;
    bool socketClosed_ = false;
    std::optional<double> closingSince_;  // hostSeconds when close(code) was asked
    std::deque<ControlItem> control_;
    std::deque<std::vector<uint8_t>> audio_;
    int64_t audioBytes_ = 0;
    std::vector<uint8_t> inFlight_;
    std::size_t inFlightSent_ = 0;
    int64_t droppedFrames_ = 0;
    double lastInbound_;

    TextHandler onText_;
    // Reader-thread state: the message being assembled.
    std::vector<uint8_t> message_;
    int messageOpcode_ = -1;  // -1: no message open
};

}  // namespace ondrel
