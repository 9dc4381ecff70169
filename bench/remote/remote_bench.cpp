// The phone remote's clock pings over loopback: the round trip from a phone's ping to the
// computer's pong, answered on the connection's queue while the main thread is busy with
// other work. Reports the median and the 99th percentile in microseconds (target: p99 < 2 ms).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/remote/remote_service.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/main_loop.h"
#include "platform/keychain/keychain.h"

namespace ondrel {
namespace {

class NoPanel final : public PairingCodeShowing {
  public:
    void show(const std::string&, const std::string&, std::function<void()>) override {}
    void hide() override {}
};

int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads up to and including the next newline.
bool readLine(int fd, std::string& pending) {
    for (;;) {
        if (const auto at = pending.find('\n'); at != std::string::npos) {
            pending.erase(0, at + 1);
            return true;
        }
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        pending.append(buffer, static_cast<size_t>(got));
    }
}

void BM_PingPongRoundTrip(benchmark::State& state) {
    ThreadDispatcher& dispatcher = threadDispatcher();
    std::thread mainThread([&] { dispatcher.runMainLoop(); });
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    RemoteStore store(defaults, keychain);
    NoPanel panel;
    std::shared_ptr<RemoteService> service;
    std::promise<uint16_t> ready;
    mainQueue().async([&] {
        RemoteService::Options options;
        options.advertise = false;
        options.bindHost = "127.0.0.1";
        service = RemoteService::make(store, panel, options);
        service->start({});
        ready.set_value(service->port());
    });
    const uint16_t port = ready.get_future().get();
    // The main thread stays busy in 2 ms slices, as it would drawing and pushing state.
    std::atomic<bool> busy{true};
    std::function<void()> work = [&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (std::chrono::steady_clock::now() < end) {
        }
        if (busy) mainQueue().async(work);
    };
    mainQueue().async(work);

    const int fd = connectTo(port);
    std::string pending;
    std::vector<double> microseconds;
    int64_t id = 0;
    for (auto _ : state) {
        const std::string ping =
            "{\"ping\":{\"id\":" + std::to_string(++id) + ",\"phoneSent\":1.5}}\n";
        const auto start = std::chrono::steady_clock::now();
        ::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL);
        if (!readLine(fd, pending)) {
            state.SkipWithError("the connection closed");
            break;
        }
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    ::close(fd);
    busy = false;
    std::sort(microseconds.begin(), microseconds.end());
    if (!microseconds.empty()) {
        state.counters["p50_us"] = microseconds[microseconds.size() / 2];
        state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
    }
    std::promise<void> gone;
    mainQueue().async([&] {
        service.reset();
        gone.set_value();
    });
    gone.get_future().wait();
    dispatcher.stopMainLoop();
    mainThread.join();
}
BENCHMARK(BM_PingPongRoundTrip)->Iterations(2000)->UseRealTime();

}  // namespace
}  // namespace ondrel

BENCHMARK_MAIN();
