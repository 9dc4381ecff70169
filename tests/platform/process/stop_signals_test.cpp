#include "platform/process/stop_signals.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <vector>

#include "platform/process/signals.h"

namespace ondrel {
namespace {

TEST(StopSignalRelay, StopSignalsArriveOnTheRelayThreadAndSigpipeIsHarmless) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<int> heard;
    {
        StopSignalRelay relay([&](int signal) {
            std::lock_guard lock(mutex);
            heard.push_back(signal);
            arrived.notify_all();
        });
        ASSERT_TRUE(relay.active());
        std::raise(SIGINT);
        std::raise(SIGTERM);
        std::raise(SIGPIPE);  // ignored: this process goes on
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            arrived.wait_for(lock, std::chrono::seconds(10), [&] { return heard.size() >= 2; }));
    }
    EXPECT_EQ(heard, (std::vector<int>{process_signal::interrupt, process_signal::terminate}));
    // The handlers that were there before are back.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace ondrel
