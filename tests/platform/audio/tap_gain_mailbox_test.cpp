// The mailbox between the thread that learns a sink's volume and a native tap's data thread:
// the reader sees each letter whole or not at all, and the newest one in the end.

#include "platform/audio/linux/tap_gain_mailbox.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace ondrel {
namespace {

TEST(TapGainMailbox, ALetterIsTakenOnceAndOnlyWhenNew) {
    TapGainMailbox box;
    uint32_t seen = 0;
    TapGainMailbox::Letter letter;
    EXPECT_FALSE(box.take(seen, letter));
    const float gains[2] = {2.0f, 0.5f};
    box.post(gains, 2, 1234);
    ASSERT_TRUE(box.take(seen, letter));
    EXPECT_EQ(letter.gains[0], 2.0f);
    EXPECT_EQ(letter.gains[1], 0.5f);
    EXPECT_EQ(letter.gains[2], 1.0f);  // channels not given stay at unity
    EXPECT_EQ(letter.learntTicks, 1234u);
    EXPECT_FALSE(letter.atOnce);
    EXPECT_FALSE(box.take(seen, letter));
    box.post(gains, 2, 1235, true);
    ASSERT_TRUE(box.take(seen, letter));
    EXPECT_TRUE(letter.atOnce);
}

TEST(TapGainMailbox, AReaderNeverSeesALetterHalfWritten) {
    TapGainMailbox box;
    std::atomic<bool> done{false};
    constexpr uint64_t kLetters = 200000;
    std::thread writer([&] {
        std::array<float, TapGainMailbox::kMaxChannels> gains{};
        for (uint64_t n = 1; n <= kLetters; ++n) {
            gains.fill(static_cast<float>(n));
            box.post(gains.data(), TapGainMailbox::kMaxChannels, n);
        }
        done.store(true, std::memory_order_release);
    });
    uint32_t seen = 0;
    uint64_t taken = 0, last = 0, torn = 0;
    TapGainMailbox::Letter letter;
    auto check = [&] {
        ++taken;
        for (float g : letter.gains) torn += g != static_cast<float>(letter.learntTicks);
        EXPECT_GT(letter.learntTicks, last);  // never an older letter after a newer one
        last = letter.learntTicks;
    };
    for (bool finished = false; !finished;) {
        finished = done.load(std::memory_order_acquire);
        if (box.take(seen, letter)) check();
    }
    writer.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(last, kLetters);
}

}  // namespace
}  // namespace ondrel
