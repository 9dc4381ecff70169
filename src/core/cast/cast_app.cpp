#include "core/cast/cast_app.h"

#include "core/cast/cast_channel.h"
#include "core/cast/cast_json.h"

namespace ondrel::castapp {

std::shared_ptr<CastLink> makeChannel(const std::string& host, int port,
                                      std::shared_ptr<Queue> deliveryQueue) {
    return CastChannel::make(host, port, std::move(deliveryQueue));
}

void connect(CastLink& link, const std::string& destination) {
    link.send(destination, CastChannel::connectionNamespace,
              {{"type", "CONNECT"}, {"origin", nlohmann::json::object()}});
}

std::optional<int64_t> launch(CastLink& link, const std::string& appID) {
    connect(link, CastChannel::receiverID);
    return link.send(CastChannel::receiverID, CastChannel::receiverNamespace,
                     {{"type", "LAUNCH"}, {"appId", appID}});
}

namespace {

const nlohmann::json* applications(const nlohmann::json& payload) {
    const nlohmann::json* status = castjson::object(payload, "status");
    return status ? castjson::array(*status, "applications") : nullptr;
}

}  // namespace

std::optional<LaunchedApp> launchedApp(const nlohmann::json& payload, const std::string& appID) {
    const nlohmann::json* apps = applications(payload);
    if (!apps) return std::nullopt;
    for (const auto& app : *apps) {
        if (castjson::text(app, "appId") != appID) continue;
        auto transport = castjson::text(app, "transportId");
        auto session = castjson::text(app, "sessionId");
        if (!transport || !session) return std::nullopt;
        return LaunchedApp{std::move(*transport), std::move(*session)};
    }
    return std::nullopt;
}

bool sessionReplaced(const nlohmann::json& payload, const std::string& sessionID) {
    const nlohmann::json* apps = applications(payload);
    if (!apps) return false;
    for (const auto& app : *apps) {
        if (castjson::text(app, "sessionId") == sessionID) return false;  // still ours
    }
    return true;
}

void end(std::shared_ptr<CastLink> link, const std::optional<std::string>& stopSessionID,
         Queue& queue, double fallbackCloseSec, std::function<void()> then) {
    if (!link) {
        if (then) then();
        return;
    }
    if (!stopSessionID) {
        link->close();
        if (then) then();
        return;
    }
    link->send(CastChannel::receiverID, CastChannel::receiverNamespace,
               {{"type", "STOP"}, {"sessionId", *stopSessionID}}, [link, then] {
                   link->close();
                   if (then) then();
               });
    // The channel ends even when the STOP never leaves.
    queue.asyncAfter(fallbackCloseSec, [link] { link->close(); });
}

}  // namespace ondrel::castapp
