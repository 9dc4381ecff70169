#pragma once
// Plays one engine slot on one Cast device in time with every other output: it launches the
// sync receiver application on the device, tells it in a "config" message on
// "urn:x-cast:sendspin" where its own Sendspin server is, and streams timestamped PCM to the
// receiver's Sendspin client once it has connected back; the receiver's status reports say
// whether it is synced and playing. When the device cannot run the receiver the sender fails
// with `unavailableReason`, and the model plays the device through the plain CastSender from
// then on. One attempt per object.
//
// The receiver application itself is not part of this system: its 8-hex-digit Cast
// application id (and the web origin it connects from) are settings given in the options.
//
// Threads: every step runs on the serial queue "ondrel.cast.sync"; the Sendspin server's
// callbacks arrive on its client threads and only hop to that queue, except clock probes,
// which are answered there at once; the stream's pump thread "CastSyncPump" renders the
// audio; onStatus and onLatency run on the main queue; stop() blocks its caller for at most
// 0.8 s. Must be owned by a std::shared_ptr.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cast/cast_device.h"
#include "core/cast/cast_link.h"
#include "core/cast/cast_output_sender.h"
#include "core/cast/cast_sync_session.h"
#include "core/sendspin/sendspin_stream.h"
#include "core/sendspin/sendspin_websocket_server.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

class CastSyncSender final : public CastOutputSender,
                             public std::enable_shared_from_this<CastSyncSender> {
  public:
    using Status = CastSenderStatus;

    static constexpr const char* unavailableReason = "sync receiver unavailable";
    static constexpr int streamSampleRate = 48'000;
    static constexpr double resyncPatience = 15.0;
    static constexpr const char* sendspinNamespace = "urn:x-cast:sendspin";
    static constexpr double launchDeadlineSec = 25.0;
    static constexpr double connectDeadlineSec = 12.0;
    static constexpr double syncDeadlineSec = 30.0;
    static constexpr double configPeriodSec = 1.0;
    static constexpr double streamDelaySec = 0.5;
    static constexpr double stopWaitSec = 0.8;
    static constexpr double fallbackCloseSec = 0.6;
    // What the stream latency adds to the lead: a guest's headroom and the receiver's own.
    static constexpr double latencyExtraMs = 200.0 + 330.0;
    // Used until a receiver application has been registered and its id set.
    static constexpr const char* defaultAppID = "0D5C3A71";

    // The Sendspin play-ahead lead in ms ("ONDREL_SENDSPIN_LEAD_MS", else 500), read afresh.
    static double leadMs();
    // Whether a text is an application id: exactly 8 hexadecimal digits.
    static bool isAppID(const std::string& text);

    struct Options {
        // The sync receiver's Cast application id; an invalid one falls back to
        // "ONDREL_CAST_SYNC_APP_ID" when that is valid, else defaultAppID.
        std::string appID;
        // The web origins the receiver's Sendspin client may send (its application's origin);
        // none given: the origins "ONDREL_CAST_SYNC_ORIGIN" lists (separated by commas or
        // spaces), since a receiver's page is hosted wherever its author put it.
        std::vector<std::string> allowedOrigins;
        CastLinkFactory makeChannel;  // default: a CastChannel over TLS
        // default: localAddressToward
        std::function<std::optional<std::string>(const std::string& host)> localAddress;
        std::string playerName;  // default: networkSenderName()
        // The first port the Sendspin server tries (0: any port).
        uint16_t sendspinPort = SendspinWebSocketServer::defaultPort;
    };

    // Whether `text` is a web origin: "http://" or "https://", a host, and an optional port,
    // nothing more.
    static bool isOrigin(std::string_view text);

    CastSyncSender(CastDevice device, CastRender render);
    CastSyncSender(CastDevice device, CastRender render, Options options);
    ~CastSyncSender() override;

    void start() override;
    void stop() override;
    void send(const AirPlayMetadata& metadata) override;

    const CastDevice& device() const { return device_; }
    const std::string& appID() const { return options_.appID; }
    const std::string& serverID() const { return serverID_; }
    // The Sendspin server (tests read its port).
    const std::shared_ptr<SendspinWebSocketServer>& server() const { return server_; }

  private:
    bool isRunning();
    void setRunning(bool value);
    void after(double seconds, std::function<void(CastSyncSender&)> work);

    void startOnQueue();
    void report(const Status& status);
    void failAndFinish(const Status& status, bool stopTV);
    void channelReady();
    void handle(const CastMessage& message);
    void receiverStatus(const nlohmann::json& payload);
    void configTick(uint64_t generation);
    void sendConfig();
    void receiverReport(const nlohmann::json& payload);
    void apply(std::optional<CastSyncSession::SyncChange> change);
    void clientConnected(int64_t id);
    void clientText(const std::string& text, int64_t id);
    void clientGone(int64_t id);
    void startStream(int64_t id);
    void finish(bool stopTV, std::function<void()> then = {});

    const CastDevice device_;
    const Options options_;
    const std::shared_ptr<Queue> queue_;
    const std::shared_ptr<SendspinWebSocketServer> server_;
    const std::shared_ptr<SendspinStream> stream_;
    const std::string serverID_;

    std::mutex lock_;  // guards running_ only
    bool running_ = false;

    // Everything below: queue_ only.
    std::shared_ptr<CastLink> channel_;
    std::optional<int64_t> launchRequestID_;
    std::optional<std::string> sessionID_;
    std::optional<std::string> transportID_;
    CastSyncSession session_;
    uint64_t resyncToken_ = 0;
    bool ended_ = false;
    std::optional<Status> lastStatus_;
    uint64_t configGeneration_ = 0;  // a running config timer has the current value
    bool configRunning_ = false;
};

}  // namespace ondrel
