#pragma once
// What a Cast sender needs of its connection to a device: start it, send JSON messages that
// get request ids, close it, and be told when it is ready, what arrives and when it is lost.
// CastChannel is the real one (TLS to the device); tests put a scripted device in its place.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/cast/cast_message.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

class CastLink {
  public:
    virtual ~CastLink() = default;

    // Set by the owner before start(); run on the owner's delivery queue. onLost runs at most
    // once, with a plain lower-case reason, and never after close().
    std::function<void()> onReady;
    std::function<void(const CastMessage&)> onMessage;
    std::function<void(const std::string& reason)> onLost;

    virtual void start() = 0;
    // Sends `payload` from "sender-0" to `destination` on `namespace_`. Request types get the
    // next "requestId", which is returned; the completion runs once the frame has been handed
    // to the network (or failed). Any thread.
    virtual std::optional<int64_t> send(const std::string& destination,
                                        const std::string& namespace_, nlohmann::json payload,
                                        std::function<void()> completion = {}) = 0;
    // Ends the link without onLost. Safe to call more than once.
    virtual void close() = 0;
};

// Makes the link to a device's host and port, delivering on `deliveryQueue`.
using CastLinkFactory = std::function<std::shared_ptr<CastLink>(
    const std::string& host, int port, std::shared_ptr<Queue> deliveryQueue)>;

}  // namespace ondrel
