#pragma once
// The part of the talk with a Cast device that both senders hold alike: the virtual
// connections, launching a receiver app and finding it in the receiver's status, noticing when
// another sender has taken the TV, and ending the channel. What each sender then does with its
// app (load a stream, or configure a Sendspin player) stays with the sender. Calls come from the
// sender's own queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/cast/cast_link.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel::castapp {

// A CastChannel over TLS: the link both senders use unless a test gives another.
std::shared_ptr<CastLink> makeChannel(const std::string& host, int port,
                                      std::shared_ptr<Queue> deliveryQueue);

// Opens the virtual connection to `destination`: the receiver, or a launched app's transport.
void connect(CastLink& link, const std::string& destination);

// Connects to the receiver and asks it to launch `appID`; the LAUNCH request's id.
std::optional<int64_t> launch(CastLink& link, const std::string& appID);

struct LaunchedApp {
    std::string transportID;
    std::string sessionID;
};

// The first app with `appID` in a RECEIVER_STATUS payload; none when it is not listed or lacks
// its transport or session.
std::optional<LaunchedApp> launchedApp(const nlohmann::json& payload, const std::string& appID);

// Whether a RECEIVER_STATUS payload lists the running apps without `sessionID`: another sender
// has taken the TV. A status without a list says nothing.
bool sessionReplaced(const nlohmann::json& payload, const std::string& sessionID);

// Ends `link` (none: nothing to end). With `stopSessionID`, the receiver is first asked to stop
// that session and the link closes once the STOP has left, or after `fallbackCloseSec` on
// `queue` when it never does. `then` runs once the link is closed or the STOP has left.
void end(std::shared_ptr<CastLink> link, const std::optional<std::string>& stopSessionID,
         Queue& queue, double fallbackCloseSec, std::function<void()> then);

}  // namespace ondrel::castapp
