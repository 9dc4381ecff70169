#pragma once
// One TLS connection to a Cast device's control port, carrying framed Cast messages. It
// answers the device's heartbeat, sends its own every 5 seconds and declares the device lost
// after more than 15 seconds without data, numbers requests, and hands every other message,
// the moment the connection is ready and its loss to the owner on the owner's queue. One
// channel per connection attempt; never reused once ended.
//
// Threads: connection events, reads, the heartbeat and the answers to the device's heartbeat
// run on the serial queue "ondrel.cast.connection"; onReady, onMessage and onLost on the
// owner's delivery queue; send() and close() from any thread. Must be owned by a
// std::shared_ptr (use make()).

#include <mutex>

#include "core/cast/cast_link.h"
#include "platform/net/tls_connection.h"

namespace ondrel {

class CastChannel final : public CastLink, public std::enable_shared_from_this<CastChannel> {
  public:
    static constexpr double connectTimeoutSec = 8.0;
    static constexpr double heartbeatPeriodSec = 5.0;
    static constexpr double silenceLimitSec = 15.0;
    static constexpr size_t readBytes = 65'536;
    static constexpr const char* senderID = "sender-0";
    static constexpr const char* receiverID = "receiver-0";
    static constexpr const char* heartbeatNamespace = "urn:x-cast:com.google.cast.tp.heartbeat";
    static constexpr const char* connectionNamespace = "urn:x-cast:com.google.cast.tp.connection";
    static constexpr const char* receiverNamespace = "urn:x-cast:com.google.cast.receiver";
    static constexpr const char* mediaNamespace = "urn:x-cast:com.google.cast.media";

    // The Cast tracing switch: "ONDREL_CAST_DEBUG" present in the environment, whatever its
    // value; read once for the life of the process. Shared with both Cast senders.
    static bool debug();

    // `port` below 0 becomes 0, above 65,535 becomes 65,535. Nothing connects before start().
    static std::shared_ptr<CastChannel> make(const std::string& host, int port,
                                             std::shared_ptr<Queue> deliveryQueue);
    ~CastChannel() override;

    void start() override;
    std::optional<int64_t> send(const std::string& destination, const std::string& namespace_,
                                nlohmann::json payload,
                                std::function<void()> completion = {}) override;
    void close() override;

    // The port actually used after clamping (tests).
    uint16_t port() const { return port_; }

  private:
    CastChannel(const std::string& host, uint16_t port, std::shared_ptr<Queue> deliveryQueue);
    void stateChanged(TlsConnection::State state, const std::string& error);
    void receive();
    void received(const std::string& chunk, bool endOfStream,
                  const std::optional<std::string>& error);
    void scheduleHeartbeat();
    void heartbeatTick();
    void lose(const std::string& reason);
    // True when this call ended the channel.
    bool end();

    const uint16_t port_;
    const std::shared_ptr<Queue> connQueue_;
    const std::shared_ptr<Queue> deliveryQueue_;
    const std::shared_ptr<TlsConnection> connection_;
    CastFrameReader reader_;  // connQueue_ only
    bool wasReady_ = false;   // connQueue_ only

    std::mutex lock_;
    double lastHeard_;  // monotonic seconds of the last data that parsed
    int64_t nextRequestID_ = 1;
    bool closed_ = false;
};

}  // namespace ondrel
