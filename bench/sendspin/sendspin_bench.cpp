// Sendspin streaming to 12 loopback peers (a full party of guests): the CPU the stream side
// spends per second of audio, and how late each 10 ms chunk leaves against its schedule.
// Two shapes: one stream per guest (as guests are served) and one stream fanned out to all.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/sendspin/sendspin_connection.h"
#include "core/sendspin/sendspin_stream.h"
#include "core/webio/websocket_frame.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel {
namespace {

constexpr int kPeers = 12;
constexpr double kLeadMs = 500;

double processCpuSec() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double threadCpuSec() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Twelve server-side connections over loopback TCP, their reader loops running, and one
// thread on the far side draining every socket as a phone would.
class LoopbackParty final : public SendspinTransport {
  public:
    LoopbackParty() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, kPeers);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        for (int i = 0; i < kPeers; ++i) {
            const int client = socket(AF_INET, SOCK_STREAM, 0);
            connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            const int server = accept(listener, nullptr, nullptr);
            const int one = 1;
            setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            clients_.push_back(client);
            auto connection = std::make_shared<SendspinConnection>(
                AcceptedSocket(server, ""), i + 1, SendspinConnection::Limits{65536, 256});
            connections_.push_back(connection);
            readers_.emplace_back([connection] { connection->run({}); });
        }
        close(listener);
        drain_ = std::thread([this] { drainLoop(); });
    }

    ~LoopbackParty() override {
        for (auto& connection : connections_) connection->close(std::nullopt);
        for (auto& reader : readers_) reader.join();
        stop_ = true;
        drain_.join();
        for (int fd : clients_) close(fd);
    }

    void sendText(std::string_view text, int64_t connection) override {
        if (connection >= 1 && connection <= kPeers) connections_[connection - 1]->sendText(text);
    }
    void sendBinary(std::span<const uint8_t> data, int64_t connection) override {
        const int64_t now = SendspinProtocol::nowUs();
        if (const auto chunk = SendspinProtocol::parseAudioChunk(data)) {
            // The chunk's own stamp tells when it was due: play time minus the lead.
            std::lock_guard guard(mutex_);
            lateUs_.push_back(now - (chunk->playAtUs - static_cast<int64_t>(kLeadMs * 1000)));
        }
        if (connection == 0) {  // fanned out to everyone
            for (auto& c : connections_) c->sendBinary(data);
        } else if (connection >= 1 && connection <= kPeers) {
            connections_[connection - 1]->sendBinary(data);
        }
    }

    std::vector<int64_t> lateness() {
        std::lock_guard guard(mutex_);
        return lateUs_;
    }
    int64_t dropped() const {
        int64_t total = 0;
        for (const auto& c : connections_) total += c->droppedFrames();
        return total;
    }
    double drainCpuSec() const { return drainCpuSec_.load(); }
    int64_t bytesReceived() const { return received_.load(); }

  private:
    void drainLoop() {
        std::vector<pollfd> watch;
        for (int fd : clients_) watch.push_back({fd, POLLIN, 0});
        std::vector<uint8_t> buffer(65536);
        while (!stop_) {
            if (poll(watch.data(), watch.size(), 20) <= 0) continue;
            for (auto& w : watch) {
                if (!(w.revents & POLLIN)) continue;
                const ssize_t n = recv(w.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0) received_ += n;
            }
            drainCpuSec_ = threadCpuSec();
        }
        drainCpuSec_ = threadCpuSec();
    }

    std::vector<int> clients_;
    std::vector<std::shared_ptr<SendspinConnection>> connections_;
    std::vector<std::thread> readers_;
    std::thread drain_;
    std::atomic<bool> stop_{false};
    std::atomic<double> drainCpuSec_{0};
    std::atomic<int64_t> received_{0};
    std::mutex mutex_;
    std::vector<int64_t> lateUs_;
};

SendspinRender tone() {
    auto phase = std::make_shared<double>(0.0);
    return [phase](float* out, uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) {
            out[2 * i] = out[2 * i + 1] = static_cast<float>(0.5 * std::sin(*phase));
            *phase = std::fmod(*phase + 2 * M_PI * 440.0 / 48000.0, 2 * M_PI);
        }
    };
}

int64_t percentile(std::vector<int64_t> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// streams: 12 (one per guest) or 1 (fanned out to every peer).
void streamToTwelvePeers(benchmark::State& state) {
    const int streams = static_cast<int>(state.range(0));
    const double audioSec = 3.0;
    for (auto _ : state) {
        auto party = std::make_shared<LoopbackParty>();
        std::vector<std::shared_ptr<SendspinStream>> pumps;
        const double cpuBefore = processCpuSec();
        const double drainBefore = party->drainCpuSec();
        for (int i = 0; i < streams; ++i) {
            auto stream = std::make_shared<SendspinStream>(party, kLeadMs, "GuestPump", tone());
            stream->beginStream(streams == 1 ? 0 : i + 1);
            pumps.push_back(stream);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(audioSec));
        for (auto& stream : pumps) stream->stopPump();
        const double cpu = processCpuSec() - cpuBefore - (party->drainCpuSec() - drainBefore);
        const auto late = party->lateness();
        state.SetIterationTime(audioSec);
        state.counters["cpu_ms_per_audio_s"] = cpu * 1000.0 / audioSec;
        state.counters["late_p50_us"] = static_cast<double>(percentile(late, 0.50));
        state.counters["late_p99_us"] = static_cast<double>(percentile(late, 0.99));
        state.counters["late_max_us"] = static_cast<double>(percentile(late, 1.0));
        state.counters["chunks"] = static_cast<double>(late.size());
        state.counters["dropped"] = static_cast<double>(party->dropped());
        state.counters["MB_received"] = static_cast<double>(party->bytesReceived()) / 1e6;
        pumps.clear();
    }
}
BENCHMARK(streamToTwelvePeers)
    ->Arg(12)
    ->Arg(1)
    ->ArgName("streams")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The per-chunk work on a pump thread, without the network: dither to 16 bits, build the
// chunk and encode its frame.
void chunkAndFrame(benchmark::State& state) {
    std::vector<uint8_t> pcm(1920, 0x11);
    for (auto _ : state) {
        const auto chunk = SendspinProtocol::audioChunk(123456789, pcm);
        auto frame = WebSocketFrame::encode(WebSocketFrame::Opcode::binary, chunk);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(chunkAndFrame);

// Parsing a burst of masked client frames as a reader does.
void parseFrames(benchmark::State& state) {
    std::vector<uint8_t> burst;
    for (int i = 0; i < 32; ++i) {
        const auto frame =
            WebSocketFrame::encode(WebSocketFrame::Opcode::text, std::vector<uint8_t>(100, 'x'),
                                   true, std::array<uint8_t, 4>{1, 2, 3, 4});
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    WebSocketFrame::Parser parser(65536);
    for (auto _ : state) {
        for (std::size_t at = 0; at < burst.size(); at += 4096) {
            auto frames = parser.append(
                std::span(burst).subspan(at, std::min<std::size_t>(4096, burst.size() - at)));
            benchmark::DoNotOptimize(frames);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * burst.size()));
}
BENCHMARK(parseFrames);

}  // namespace
}  // namespace ondrel

BENCHMARK_MAIN();
