#pragma once
// The client's end of a WebSocket for tests: writes masked frames as a browser would and
// reads the server's frames back with the frame parser.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/webio/websocket_frame.h"
#include "platform/clock/host_clock.h"

namespace ondrel::testkit {

class WebSocketPeer {
  public:
    explicit WebSocketPeer(int fd) : fd_(fd) {}
    ~WebSocketPeer() { closeSocket(); }
    WebSocketPeer(const WebSocketPeer&) = delete;
    WebSocketPeer& operator=(const WebSocketPeer&) = delete;

    int fd() const { return fd_; }
    void closeSocket() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool sendRaw(const std::vector<uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool sendFrame(uint8_t opcode, const std::vector<uint8_t>& payload, bool fin = true) {
        return sendRaw(masked(opcode, payload, fin));
    }
    bool sendFrame(uint8_t opcode, std::string_view payload, bool fin = true) {
        return sendFrame(opcode, std::vector<uint8_t>(payload.begin(), payload.end()), fin);
    }
    static std::vector<uint8_t> masked(uint8_t opcode, const std::vector<uint8_t>& payload,
                                       bool fin = true) {
        auto frame = WebSocketFrame::encode(static_cast<WebSocketFrame::Opcode>(opcode), payload,
                                            fin, std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x78});
        return frame;
    }

    // Reads frames until `count` have arrived, the server closes, or `timeoutSec` passes.
    std::vector<WebSocketFrame::Frame> readFrames(std::size_t count, double timeoutSec = 5.0) {
        std::vector<WebSocketFrame::Frame> frames;
        const uint64_t end = monotonicTicks() + static_cast<uint64_t>(timeoutSec * 1e9);
        uint8_t buffer[65536];
        while (frames.size() < count && !closed_) {
            const uint64_t now = monotonicTicks();
            if (now >= end) break;
            pollfd watch{fd_, POLLIN, 0};
            if (::poll(&watch, 1, static_cast<int>((end - now) / 1'000'000 + 1)) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            received_ += static_cast<std::size_t>(n);
            auto got =
                parser_.append(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)));
            if (!got) {
                closed_ = true;
                break;
            }
            for (auto& frame : *got) frames.push_back(std::move(frame));
        }
        return frames;
    }
    // Reads everything until the server closes the socket, then closes this end as a browser
    // does (the server reads off what the peer still sends until then).
    std::vector<WebSocketFrame::Frame> readUntilClosed(double timeoutSec = 5.0) {
        auto frames = readFrames(SIZE_MAX, timeoutSec);
        if (closed_) closeSocket();
        return frames;
    }
    bool closedByServer() const { return closed_; }
    std::size_t bytesReceived() const { return received_; }
    std::size_t partialBytes() const { return parser_.buffered(); }

  private:
    int fd_;
    bool closed_ = false;
    std::size_t received_ = 0;
    WebSocketFrame::Parser parser_{int64_t{1} << 40};
};

}  // namespace ondrel::testkit
