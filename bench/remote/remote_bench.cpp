// The phone remote's clock pings over loopback: the round trip from a phone's ping to the
// computer's pong, answered on the connection's queue while the main thread is busy with
// other work. Reports the median and the 99th percentile in microseconds (target: p99 < 2 ms).
// Also one state push of 20 rows to three phones.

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
#include "support/aims.h"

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
        bench::sayAim("BM_PingPongRoundTrip", "round trip p99",
                      microseconds[microseconds.size() * 99 / 100] / 1000, 2, "ms");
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

// A state of 20 rows, each with an equaliser and a place, as a busy room shows it.
MacState twentyRows() {
    MacState state;
    state.macName = "Studio";
    state.appVersion = "1.0";
    state.running = true;
    state.master = 0.8;
    for (int i = 0; i < 20; ++i) {
        RowInfo row;
        row.slot = i;
        row.name = "Speaker " + std::to_string(i);
        row.kind = i % 3 == 0 ? RowInfo::Kind::airplay : RowInfo::Kind::usb;
        row.transport = i % 3 == 0 ? "AirPlay" : "USB";
        row.latencyMs = 40 + i;
        row.volume = 0.5;
        row.audible = true;
        row.source = "heard";
        RowEQ eq;
        eq.enabled = true;
        for (double hz : {60.0, 250.0, 1000.0, 4000.0, 12000.0}) {
            eq.bands.push_back({.kind = "peak", .hz = hz, .gainDb = 2.5, .usesGain = true});
        }
        row.eq = eq;
        RowPlace place;
        place.at = Point3{1.0 * i, 2.0, 1.2};
        row.place = place;
        state.rows.push_back(std::move(row));
    }
    state.referenceSlot = 0;
    state.masterEQ.curve.assign(RemoteEQ::curveHz().size(), 1.5);
    return state;
}

// One state push of 20 rows to three authorised phones: each phone's snapshot made, compared
// with the last one it was sent, encoded and queued on its connection (target: under 1 ms).
void BM_PushTwentyRowsToThreePhones(benchmark::State& state) {
    ThreadDispatcher& dispatcher = threadDispatcher();
    std::thread mainThread([&] { dispatcher.runMainLoop(); });
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    RemoteStore store(defaults, keychain);
    NoPanel panel;
    // A listener that takes the three phones' bytes and drops them.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<std::thread> drains;
    for (int i = 0; i < 3; ++i) {
        drains.emplace_back([listener] {
            const int fd = ::accept(listener, nullptr, nullptr);
            char buffer[65536];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(fd);
        });
    }

    MacState shown = twentyRows();
    std::shared_ptr<RemoteService> service;
    std::vector<std::shared_ptr<RemoteService::Session>> phones;
    std::promise<void> ready;
    mainQueue().async([&] {
        RemoteService::Options options;
        options.advertise = false;
        options.bindHost = "127.0.0.1";
        service = RemoteService::make(store, panel, options);
        RemoteService::Host host;
        host.snapshot = [&shown](const RemoteService::Session&) {
            return std::optional<MacState>(shown);
        };
        service->start(host);
        for (int i = 0; i < 3; ++i) {
            auto link = std::make_shared<RemoteService::Link>(
                TcpConnection::to("127.0.0.1", ntohs(address.sin_port)),
                dispatcher.makeSerialQueue("phone"), 65536);
            link->start();
            auto phone =
                std::make_shared<RemoteService::Session>(link, "127.0.0.1", store.macID(), 0);
            phone->authorised = true;
            phones.push_back(phone);
        }
        ready.set_value();
    });
    ready.get_future().wait();

    double volume = 0;
    for (auto _ : state) {
        std::promise<double> pushed;
        mainQueue().async([&] {
            // Something changed, so every phone is sent the new state. Timed on the main
            // thread, without the hop there.
            const auto start = std::chrono::steady_clock::now();
            volume = volume > 0.5 ? 0.1 : volume + 0.01;
            shown.rows[7].volume = volume;
            for (const auto& phone : phones) service->sendState(*phone, false);
            pushed.set_value(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        });
        state.SetIterationTime(pushed.get_future().get());
    }

    std::promise<void> gone;
    mainQueue().async([&] {
        for (const auto& phone : phones) phone->link->cancel();
        phones.clear();
        service.reset();
        gone.set_value();
    });
    gone.get_future().wait();
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    for (auto& drain : drains) drain.detach();
    dispatcher.stopMainLoop();
    mainThread.join();
}
BENCHMARK(BM_PushTwentyRowsToThreePhones)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
}  // namespace ondrel

BENCHMARK_MAIN();
