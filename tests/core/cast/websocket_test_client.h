#pragma once
// A minimal WebSocket client for the sync sender's tests: opens "/sendspin" on a loopback port
// (from a chosen source address), sends masked text frames and collects the text messages the
// server sends on a reader thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/webio/websocket_frame.h"

namespace ondrel::testkit {

class WebSocketTestClient {
  public:
    // Connects and upgrades; `upgraded()` tells whether the server accepted.
    // `origin` (when not empty) is sent as a browser sends its page's origin.
    explicit WebSocketTestClient(uint16_t port, const char* source = "127.0.0.1",
                                 const std::string& origin = "") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        const std::string request =
            "GET /sendspin HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n" +
            (origin.empty() ? std::string() : "Origin: " + origin + "\r\n") + "\r\n";
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        std::string head;
        char c = 0;
        while (!head.ends_with("\r\n\r\n") && ::recv(fd_, &c, 1, 0) == 1) head.push_back(c);
        upgraded_ = head.starts_with("HTTP/1.1 101");
        reader_ = std::thread([this] { readFrames(); });
    }
    ~WebSocketTestClient() {
        close();
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    bool upgraded() const { return upgraded_; }
    bool closedByServer() const { return closed_; }

    void sendText(const std::string& text) {
        const auto frame = WebSocketFrame::encode(
            WebSocketFrame::Opcode::text,
            std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), true,
            std::array<uint8_t, 4>{1, 2, 3, 4});
        ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
    }
    void send(const std::string& type, const nlohmann::json& payload) {
        sendText(nlohmann::json{{"type", type}, {"payload", payload}}.dump());
    }
    void close() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }

    // The types of the text messages received so far, in order.
    std::vector<std::string> types() {
        std::lock_guard guard(mutex_);
        return types_;
    }
    int audioFrames() const { return audio_; }

  private:
    void readFrames() {
        WebSocketFrame::Parser parser(1 << 20);
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            const auto frames = parser.append(std::span(buffer, static_cast<size_t>(got)));
            if (!frames) break;
            for (const auto& frame : *frames) {
                if (frame.opcode == 0x2) ++audio_;
                if (frame.opcode == 0x8) closed_ = true;
                if (frame.opcode != 0x1) continue;
                const auto message = nlohmann::json::parse(
                    std::string(frame.payload.begin(), frame.payload.end()), nullptr, false);
                std::lock_guard guard(mutex_);
                types_.push_back(message.is_object() ? message.value("type", "") : "");
            }
        }
        closed_ = true;
    }

    int fd_ = -1;
    bool upgraded_ = false;
    std::atomic<bool> closed_{false};
    std::atomic<int> audio_{0};
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::string> types_;
};

}  // namespace ondrel::testkit
