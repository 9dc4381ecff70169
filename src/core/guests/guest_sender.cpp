#include "core/guests/guest_sender.h"

#include <algorithm>
#include <variant>

#include "core/airplay/airplay_sender.h"
#include "core/guests/guest_artwork.h"
#include "core/guests/guest_queue.h"
#include "core/netout/network_identity.h"
#include "platform/crypto/uuid_text.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel {

double GuestSender::streamLatencyMs() {
    return sendspinLeadMs() + SendspinProtocol::clientHeadroomMs;
}

GuestSender::GuestSender(std::string clientID, int64_t connection,
                         std::shared_ptr<SendspinTransport> server, SendspinRender render)
    : clientID_(std::move(clientID)),
      server_(std::move(server)),
      stream_(std::make_shared<SendspinStream>(server_, sendspinLeadMs(), "GuestPump",
                                               std::move(render))),
      serverID_(randomUUIDText()),
      queue_(dispatcher().makeSerialQueue("ondrel.guest.sender")),
      connection_(connection) {}

GuestSender::~GuestSender() {
    // A pump left running would hold the stream and keep reading the slot for ever.
    stream_->stopPump();
}

GuestSender::Status GuestSender::currentStatus() {
    // The queue lives as long as the sender, so the item always runs.
    return runOnQueueAndWait(*queue_, [this] { return status_; }).value_or(Status::paused);
}

void GuestSender::setRender(SendspinRender render) {
    stream_->setRender(std::move(render));
}

void GuestSender::handle(std::string text, int64_t fromConnection) {
    std::weak_ptr<GuestSender> weak = weak_from_this();
    queue_->async([weak, text = std::move(text), fromConnection] {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        // Text from an earlier connection is stale.
        if (!self->connection_ || *self->connection_ != fromConnection) return;
        const auto message = SendspinProtocol::parse(text);
        if (!message) return;
        if (std::holds_alternative<SendspinProtocol::ClientHello>(*message)) {
            if (self->helloSeen_) return;
            self->helloSeen_ = true;
            self->server_->sendText(
                SendspinProtocol::serverHello(self->serverID_, networkSenderName()),
                fromConnection);
            self->stream_->sendMetadata(fromConnection);
            self->scheduleStart();
        } else if (std::holds_alternative<SendspinProtocol::ClientGoodbye>(*message)) {
            self->dropLocked();
        }
        // Clock probes are the server's; states and other types need nothing here.
    });
}

void GuestSender::scheduleStart() {
    if (!engineRunning_ || !helloSeen_ || streaming_) return;
    const uint64_t token = ++startToken_;
    std::weak_ptr<GuestSender> weak = weak_from_this();
    queue_->asyncAfter(startDelaySec, [weak, token] {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        if (self->startToken_ != token || !self->engineRunning_ || !self->helloSeen_ ||
            self->streaming_ || !self->connection_) {
            return;
        }
        self->stream_->beginStream(*self->connection_);
        self->streaming_ = true;
        self->report(Status::playing);
    });
}

void GuestSender::dropLocked() {
    connection_.reset();
    helloSeen_ = false;
    streaming_ = false;
    ++startToken_;
    // The pump goes on rendering and discarding until a new stream begins or it is stopped.
    stream_->clearTarget();
    report(Status::reconnecting);
}

void GuestSender::attach(int64_t connection) {
    std::weak_ptr<GuestSender> weak = weak_from_this();
    queue_->async([weak, connection] {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        self->connection_ = connection;
        self->helloSeen_ = false;
        self->streaming_ = false;
        self->stream_->clearTarget();
        self->report(self->engineRunning_ ? Status::waiting : Status::paused);
    });
}

void GuestSender::detach() {
    runOnQueueAndWait(*queue_, [this] {
        if (!finished_) dropLocked();
    });
}

void GuestSender::play() {
    std::weak_ptr<GuestSender> weak = weak_from_this();
    queue_->async([weak] {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        self->engineRunning_ = true;
        if (self->status_ == Status::paused) {
            self->report(self->connection_ ? Status::waiting : Status::reconnecting);
        }
        self->scheduleStart();
    });
}

void GuestSender::endStreamLocked() {
    ++startToken_;
    if (streaming_ && connection_) {
        stream_->clearTarget();
        server_->sendText(SendspinProtocol::streamEnd(), *connection_);
    }
    streaming_ = false;
    stream_->stopPump();
}

void GuestSender::pause() {
    runOnQueueAndWait(*queue_, [this] {
        if (finished_) return;
        engineRunning_ = false;
        endStreamLocked();
        report(Status::paused);
    });
}

void GuestSender::stop() {
    runOnQueueAndWait(*queue_, [this] {
        if (finished_) return;
        endStreamLocked();
        connection_.reset();
        finished_ = true;
    });
}

void GuestSender::send(const AirPlayMetadata& meta) {
    SendspinStream::Metadata record{meta.title, meta.artist, meta.album, meta.itemID,
                                    meta.artworkFile};
    std::weak_ptr<GuestSender> weak = weak_from_this();
    queue_->async([weak, record = std::move(record)]() mutable {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        // Only a file the decoder can take safely is passed on; the record goes without it.
        if (record.artworkFile && !GuestArtwork::mayDecode(*record.artworkFile)) {
            record.artworkFile.reset();
        }
        self->stream_->setMetadata(std::move(record));
        if (self->helloSeen_ && self->connection_) self->stream_->sendMetadata(*self->connection_);
    });
}

void GuestSender::report(Status status) {
    if (status == status_) return;
    status_ = status;
    std::weak_ptr<GuestSender> weak = weak_from_this();
    mainQueue().async([weak, status] {
        if (auto self = weak.lock(); self && self->onStatus_) self->onStatus_(status);
    });
}

int GuestSlots::insertionSlot(const std::vector<bool>& isGuest) {
    const auto first = std::find(isGuest.begin(), isGuest.end(), true);
    return static_cast<int>(first - isGuest.begin());
}

}  // namespace ondrel
