#include "remotekit/remote/remote_listener.h"

namespace ondrel {

RemoteListener::RemoteListener(uint16_t port, std::shared_ptr<Queue> queue,
                               const std::string& bindHost)
    : queue_(std::move(queue)), listener_(port, Link::tcpParameters(), bindHost) {
    listener_.setLimits({.maxOpen = maxConnections, .maxPerPeer = maxPerAddress});
}

RemoteListener::~RemoteListener() {
    listener_.cancel();
}

void RemoteListener::start() {
    listener_.setNewConnectionHandler([this](std::shared_ptr<TcpConnection> connection) {
        auto link = std::make_shared<Link>(std::move(connection), queue_, Link::phoneLineBytes);
        link->requireWithin(helloDeadlineSec, [](const PhoneMessage& message) {
            return message.as<PhoneMessage::Hello>() != nullptr;
        });
        // Without a taker the link is dropped, which closes it.
        if (onConnection) onConnection(std::move(link));
    });
    listener_.start(queue_);
}

void RemoteListener::cancel() {
    listener_.cancel();
}

}  // namespace ondrel
