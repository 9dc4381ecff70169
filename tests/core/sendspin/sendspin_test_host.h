#pragma once
// A small stand-in for the synced Cast sender, for tests that need a live Sendspin server:
// it serves one receiver at 127.0.0.1, answers its hello and clock probes, and streams a
// 0.5-amplitude 1 kHz tone in real time from a SendspinStream.

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "core/sendspin/sendspin_stream.h"
#include "core/sendspin/sendspin_websocket_server.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel::testkit {

class SendspinTestHost {
  public:
    explicit SendspinTestHost(double leadMs) {
        server_ = std::make_shared<SendspinWebSocketServer>();
        server_->setListenAddress("127.0.0.1");
        server_->setAllowedPeer("127.0.0.1");
        auto phase = std::make_shared<double>(0.0);
        stream_ = std::make_shared<SendspinStream>(
            server_, leadMs, "CastSyncPump", [phase](float* out, uint32_t frames) {
                for (uint32_t i = 0; i < frames; ++i) {
                    const auto value = static_cast<float>(0.5 * std::sin(*phase));
                    out[2 * i] = value;
                    out[2 * i + 1] = value;
                    *phase = std::fmod(*phase + 2 * M_PI * 1000.0 / 48000.0, 2 * M_PI);
                }
            });
        std::weak_ptr<SendspinStream> weakStream = stream_;
        SendspinWebSocketServer* server = server_.get();
        server_->onText = [this, weakStream, server](int64_t id, const std::string& text,
                                                     int64_t at) {
            if (SendspinStream::answerClock(text, id, at, *server)) return;
            auto stream = weakStream.lock();
            const auto message = SendspinProtocol::parse(text);
            if (!stream || !message) return;
            {
                std::lock_guard guard(mutex_);
                ++texts_;
            }
            if (std::holds_alternative<SendspinProtocol::ClientHello>(*message)) {
                server->sendText(SendspinProtocol::serverHello("test-host", "Test Mac (Ondrel)"),
                                 id);
                streamingTo_ = id;
                stream->sendMetadata(id);
                stream->beginStream(id);
            } else if (std::holds_alternative<SendspinProtocol::ClientGoodbye>(*message)) {
                stream->clearTarget();
            }
        };
        // A replaced receiver may end after its successor said hello: only the receiver being
        // streamed to stops the stream.
        server_->onDisconnect = [this, weakStream](int64_t id) {
            if (streamingTo_ != id) return;
            if (auto stream = weakStream.lock()) stream->clearTarget();
        };
        server_->start();
    }

    ~SendspinTestHost() {
        stream_->stopPump();
        server_->stop();
    }

    uint16_t port() const { return server_->port(); }
    SendspinWebSocketServer& server() { return *server_; }
    std::shared_ptr<SendspinWebSocketServer> serverPointer() { return server_; }
    int texts() {
        std::lock_guard guard(mutex_);
        return texts_;
    }

  private:
    std::shared_ptr<SendspinWebSocketServer> server_;
    std::shared_ptr<SendspinStream> stream_;
    std::mutex mutex_;
    int texts_ = 0;
    std::atomic<int64_t> streamingTo_{-1};
};

}  // namespace ondrel::testkit
