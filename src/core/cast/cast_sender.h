#pragma once
// Plays one engine slot on one Cast device through the device's Default Media Receiver
// ("CC1AD845"): it serves a live 44.1 kHz WAV stream from its own CastStreamServer, asks the
// device over the Cast channel to launch the receiver and LOAD that stream, and feeds the
// stream from a pump thread. The device's lag is measured from its media status, steered to a
// target with playback-rate requests and published as the output's latency; until the lag is
// at the target the pump sends silence, so the device is heard only once it is in time.
// One attempt per object: once it has ended it never starts again.
//
// Threads: every step of the conversation runs on the serial queue "ondrel.cast.sender"; the
// pump thread "CastPump" reads two flags under `lock_` and writes into the server; onStatus
// and onLatency run on the main queue; stop() blocks its caller for at most 0.8 s. Must be
// owned by a std::shared_ptr.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/cast/cast_device.h"
#include "core/cast/cast_lag_controller.h"
#include "core/cast/cast_lag_estimator.h"
#include "core/cast/cast_latency_publisher.h"
#include "core/cast/cast_link.h"
#include "core/cast/cast_output_sender.h"
#include "core/cast/cast_stream_server.h"
#include "core/netout/network_pump.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

class CastSender final : public CastOutputSender, public std::enable_shared_from_this<CastSender> {
  public:
    using Status = CastSenderStatus;

    static constexpr int streamSampleRate = 44'100;
    static constexpr const char* appID = "CC1AD845";
    static constexpr uint32_t pumpFrames = 441;  // 10 ms

    static constexpr double loadDeadlineSec = 25.0;
    static constexpr double fetchDeadlineSec = 12.0;
    static constexpr double catchUpDeadlineSec = 45.0;
    static constexpr double firstPollSec = 1.0;
    static constexpr double pollPeriodSec = 0.5;
    static constexpr double statusRequestMaxAgeSec = 10.0;
    static constexpr double settleSec = 1.5;
    static constexpr double maxStallSec = 10.0;
    static constexpr double maxPauseSec = 5.0;
    static constexpr double stopWaitSec = 0.8;
    static constexpr double pumpExitWaitSec = 0.05;
    static constexpr double fallbackCloseSec = 0.6;

    // What tests replace: the link to the device and the route lookup.
    struct Options {
        CastLinkFactory makeChannel;  // default: a CastChannel over TLS
        // default: localAddressToward
        std::function<std::optional<std::string>(const std::string& host)> localAddress;
        Clock* pumpClock = nullptr;  // paces the pump; clock() when null
        // The first port the stream server tries (0: any port).
        uint16_t streamPort = CastStreamServer::defaultPort;
    };

    CastSender(CastDevice device, CastRender render);
    CastSender(CastDevice device, CastRender render, Options options);
    ~CastSender() override;

    void start() override;
    void stop() override;
    void send(const AirPlayMetadata& metadata) override;

    const CastDevice& device() const { return device_; }
    // The stream server (tests read its port and counters).
    const std::shared_ptr<CastStreamServer>& server() const { return server_; }
    // Requests the sender still waits on. Read on its queue only, or while nothing runs the
    // queue (virtual-time tests).
    size_t pendingRateRequests() const;
    size_t pendingStatusRequests() const;

    // The percent-encoded artwork path of the image URL: letters, marks and numbers of any
    // script stay, every other character becomes %XX of its UTF-8 bytes.
    static std::string encodeArtworkPath(const std::string& path);

  private:
    bool isRunning();
    void setRunning(bool value);
    // The stream client the device was found playing in time, whose blocks carry the audio;
    // none: every block is silence.
    void setAudibleClient(std::optional<int> client);
    std::optional<int> audibleClient();

    void startOnQueue();
    void report(const Status& status);
    void publishLatency(double seconds);
    void channelReady();
    void handle(const CastMessage& message);
    void receiverStatus(const nlohmann::json& payload);
    void load(const std::shared_ptr<CastLink>& channel, const std::string& transport);
    void loadFailed();
    void streamFetched();
    void startPump();
    void finish(bool stopTV, std::function<void()> then = {});
    void failAndFinish(const Status& status, bool stopTV);

    // Media status and rate control.
    void startPolling(const std::string& transport);
    void pollTick(uint64_t generation, const std::string& transport);
    void mediaStatus(const nlohmann::json& payload);
    // The pieces of one media status, in order.
    struct LagObservation {
        std::optional<double> lag;  // seconds the device plays behind, from this answer
    };
    void playerIdle(const nlohmann::json& status);
    void restartEstimateOnChange(const nlohmann::json& status, const std::string& state,
                                 std::optional<double> start, double now);
    LagObservation observeLag(std::optional<int64_t> requestID, double t, const std::string& state,
                              std::optional<double> start, double now);
    void traceObservation(double t, const std::string& state, double lag,
                          std::optional<double> fitted, double now);
    // Follows a stall or pause of the locked player; false when it ended the attempt.
    bool keepsPlaying(const std::string& state, double now);
    void steer(double lag, double t, const std::string& state, double now);
    void setRate(double rate);
    void rateRefused(int64_t requestID);
    void resetAfterRefetch();
    void publishMeasured(std::optional<double> fitted, double now);

    // Runs `work` on the queue after `seconds` while the sender still exists.
    void after(double seconds, std::function<void(CastSender&)> work);

    const CastDevice device_;
    const CastRender render_;
    const Options options_;
    const std::shared_ptr<Queue> queue_;
    const std::shared_ptr<CastStreamServer> server_;

    std::mutex lock_;  // guards running_ and audibleClient_ only
    bool running_ = false;
    std::optional<int> audibleClient_;

    // Everything below: queue_ only.
    std::shared_ptr<CastLink> channel_;
    std::unique_ptr<NetworkPump> pump_;
    std::optional<int64_t> launchRequestID_;
    std::optional<std::string> sessionID_;
    std::optional<std::string> transportID_;
    std::optional<int64_t> mediaSessionID_;
    std::optional<int64_t> loadRequestID_;
    bool loadSent_ = false;
    CastLagController controller_;
    struct RateRequest {
        double rate = 1.0;
        double sentAt = 0;  // monotonic
    };
    // Dropped when the device answers (accepts) or refuses, or after statusRequestMaxAgeSec
    // without an answer, so the map stays small for the life of the sender.
    std::map<int64_t, RateRequest> rateRequests_;
    std::map<int64_t, double> statusSentAt_;
    CastLagEstimator estimator_;
    CastLatencyPublisher publisher_;
    bool publishedMeasured_ = false;
    double tvRate_ = 1.0;
    double settleUntil_ = 0;
    std::optional<double> estimatorStreamStart_;
    std::optional<double> pausedSince_;
    uint64_t pollGeneration_ = 0;  // a new poll, or the end, retires the previous timer
    bool ended_ = false;
    std::optional<Status> lastStatus_;
    std::optional<double> stalledSince_;
    std::optional<AirPlayMetadata> meta_;
};

}  // namespace ondrel
