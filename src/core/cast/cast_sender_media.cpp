// The sender's media-status loop: polling, reading the device's answers, feeding the lag
// estimator and controller, rate requests, the switch from silence to audio at the lock, the
// latency publication and the endings for idle, stalled and paused players. Everything here
// runs on the sender's queue.

#include <cstdio>

#include "core/cast/cast_channel.h"
#include "core/cast/cast_json.h"
#include "core/cast/cast_sender.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"

namespace ondrel {

using Kind = CastSenderStatus::Kind;

namespace {

constexpr const char* kTraceVar = "ONDREL_CAST_DEBUG";

template <typename Map>
void dropOlderThan(Map& map, double now, double maxAge, auto sentAt) {
    std::erase_if(map, [&](const auto& entry) { return !(now - sentAt(entry.second) < maxAge); });
}

}  // namespace

void CastSender::startPolling(const std::string& transport) {
    const uint64_t generation = ++pollGeneration_;
    after(firstPollSec,
          [generation, transport](CastSender& self) { self.pollTick(generation, transport); });
}

void CastSender::pollTick(uint64_t generation, const std::string& transport) {
    if (generation != pollGeneration_) return;  // replaced or ended
    after(pollPeriodSec,
          [generation, transport](CastSender& self) { self.pollTick(generation, transport); });
    if (!isRunning() || !channel_ || !mediaSessionID_) return;
    const double now = monotonicNow();
    const auto id = channel_->send(transport, CastChannel::mediaNamespace,
                                   {{"type", "GET_STATUS"}, {"mediaSessionId", *mediaSessionID_}});
    if (id) statusSentAt_[*id] = now;
    dropOlderThan(statusSentAt_, now, statusRequestMaxAgeSec, [](double sent) { return sent; });
    dropOlderThan(rateRequests_, now, statusRequestMaxAgeSec,
                  [](const RateRequest& request) { return request.sentAt; });
}

void CastSender::mediaStatus(const nlohmann::json& payload) {
    const std::optional<int64_t> requestID = castjson::integer(payload, "requestId");
    // A media status carrying a rate request's id is the device accepting it.
    if (requestID && *requestID != 0) rateRequests_.erase(*requestID);

    const nlohmann::json* list = castjson::array(payload, "status");
    if (!list || list->empty() || !(*list)[0].is_object()) return;
    const nlohmann::json& s = (*list)[0];
    if (const auto id = castjson::integer(s, "mediaSessionId")) mediaSessionID_ = id;
    const std::string state = castjson::text(s, "playerState").value_or("");
    if (state == "IDLE") return playerIdle(s);

    const std::optional<double> t = castjson::number(s, "currentTime");
    if (!t) return;
    const double now = monotonicNow();
    const std::optional<double> start = server_->clientStart();
    restartEstimateOnChange(s, state, start, now);
    const LagObservation observed = observeLag(requestID, *t, state, start, now);
    const std::optional<double> fitted = start ? estimator_.lag(*start) : std::optional<double>();
    if (observed.lag && CastChannel::debug())
        traceObservation(*t, state, *observed.lag, fitted, now);
    if (!keepsPlaying(state, now)) return;

    double lag = 0;
    if (state == "PLAYING") {
        if (fitted) {
            lag = *fitted;
        } else if (observed.lag) {
            lag = *observed.lag;
        } else {
            return;  // nothing measured to steer with
        }
    }
    steer(lag, *t, state, now);
    if (state == "PLAYING") publishMeasured(fitted, now);
}

void CastSender::playerIdle(const nlohmann::json& status) {
    const auto reason = castjson::text(status, "idleReason");
    if (!reason) return;
    if (*reason == "CANCELLED" || *reason == "INTERRUPTED") {
        failAndFinish(Status::of(Kind::replaced), false);
    } else if (*reason == "ERROR") {
        loadFailed();
    } else if (*reason == "FINISHED") {
        failAndFinish(Status::failed("the stream ended"), true);
    }
}

void CastSender::restartEstimateOnChange(const nlohmann::json& status, const std::string& state,
                                         std::optional<double> start, double now) {
    if (const auto rate = castjson::number(status, "playbackRate"); rate && *rate != tvRate_) {
        tvRate_ = *rate;
        estimator_.reset();
        settleUntil_ = now + settleSec;
    }
    if (!(start == estimatorStreamStart_ && state == "PLAYING")) {
        // Samples only gather while the device plays the same stream connection unbroken.
        estimator_.reset();
        estimatorStreamStart_ = start;
    }
}

CastSender::LagObservation CastSender::observeLag(std::optional<int64_t> requestID, double t,
                                                  const std::string& state,
                                                  std::optional<double> start, double now) {
    if (!requestID || *requestID == 0) return {};
    const auto it = statusSentAt_.find(*requestID);
    if (it == statusSentAt_.end()) return {};
    const double sent = it->second;
    statusSentAt_.erase(it);
    if (!start) return {};
    const bool accepted = estimator_.noteRTT(now - sent);
    if (!accepted || state != "PLAYING") return {};
    const double mid = (now + sent) * 0.5;
    if (tvRate_ == 1.0 && controller_.rate == 1.0 && settleUntil_ <= now) estimator_.add(mid, t);
    return {(mid - *start) - t};  // seconds the device plays behind
}

void CastSender::traceObservation(double t, const std::string& state, double lag,
                                  std::optional<double> fitted, double now) {
    char fit[32] = "-";
    if (fitted) std::snprintf(fit, sizeof fit, "%.4f", *fitted);
    char ppm[32] = "-";
    if (const auto drift = estimator_.driftPPM()) std::snprintf(ppm, sizeof ppm, "%.0f", *drift);
    char line[320];
    std::snprintf(line, sizeof line,
                  "[cast] %.3f %s t=%.3f lag=%.3f fit=%s n=%d ppm=%s rtt=%.1fms rate=%.2f "
                  "target=%.2f",
                  now, state.c_str(), t, lag, fit, static_cast<int>(estimator_.samples.size()), ppm,
                  estimator_.medianRTT().value_or(0) * 1000.0, tvRate_, controller_.target);
    traceLine(kTraceVar, line);
}

bool CastSender::keepsPlaying(const std::string& state, double now) {
    if (state == "BUFFERING" && controller_.locked) {
        if (!stalledSince_) {
            stalledSince_ = now;
            estimator_.reset();
        } else if (now - *stalledSince_ <= maxStallSec) {
            estimator_.reset();
        } else {
            failAndFinish(Status::failed("the TV stopped receiving the stream"), true);
            return false;
        }
    } else if (state == "PLAYING") {
        stalledSince_.reset();
    }

    if (state == "PAUSED" && controller_.locked) {
        if (!pausedSince_) {
            pausedSince_ = now;
        } else if (now - *pausedSince_ > maxPauseSec) {
            failAndFinish(Status::of(Kind::replaced), false);
            return false;
        }
    } else {
        pausedSince_.reset();
    }
    return true;
}

void CastSender::steer(double lag, double t, const std::string& state, double now) {
    const CastLagController::Decision decision = controller_.observe(lag, t, state);
    if (decision.rate) setRate(*decision.rate);
    if (decision.didLock) {
        setAudibleClient(server_->clientsServed());
        publishedMeasured_ = false;
        report(Status::of(Kind::streaming));
    }
    if (decision.raisedTarget) {
        publisher_.published = *decision.raisedTarget;
        publisher_.publishedAt = now;
        publishedMeasured_ = false;
        publishLatency(*decision.raisedTarget);
    }
}

void CastSender::publishMeasured(std::optional<double> fitted, double now) {
    if (!controller_.locked || controller_.recovering || controller_.rate != 1.0 ||
        tvRate_ != 1.0 || !fitted || estimator_.samples.size() <= 15) {
        return;
    }
    const std::optional<double> value = publisher_.offer(*fitted, now, !publishedMeasured_);
    if (!value) return;
    publishedMeasured_ = true;
    if (CastChannel::debug()) {
        char line[64];
        std::snprintf(line, sizeof line, "[cast] publish lag=%.4f", *value);
        traceLine(kTraceVar, line);
    }
    publishLatency(*value);
}

void CastSender::setRate(double rate) {
    if (!channel_ || !transportID_ || !mediaSessionID_) return;
    const double now = monotonicNow();
    estimator_.reset();
    settleUntil_ = now + settleSec;
    const auto id = channel_->send(*transportID_, CastChannel::mediaNamespace,
                                   {{"type", "SET_PLAYBACK_RATE"},
                                    {"mediaSessionId", *mediaSessionID_},
                                    {"playbackRate", rate}});
    if (id) rateRequests_[*id] = RateRequest{rate, now};
}

void CastSender::rateRefused(int64_t requestID) {
    rateRequests_.erase(requestID);
    if (const auto fallback = controller_.rateRejected()) setRate(*fallback);
}

void CastSender::resetAfterRefetch() {
    setAudibleClient(std::nullopt);
    controller_ = CastLagController();
    estimator_.reset();
    publishedMeasured_ = false;
    publisher_.published = controller_.target;
    publisher_.publishedAt = monotonicNow();
    publishLatency(controller_.target);
    report(Status::of(Kind::buffering));
}

}  // namespace ondrel
