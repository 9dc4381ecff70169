// When a native stream's block meets its device, from one cycle's graph clock report, and the
// channel positions a stream is opened with.

#include "platform/audio/linux/pipewire_block_time.h"

#include <gtest/gtest.h>
#include <spa/param/audio/raw.h>

#include "platform/audio/linux/pipewire_channels.h"

namespace ondrel {
namespace {

constexpr int64_t kNowNs = 1'000'000'000;

// A playback stream at another rate than the graph's is heard this much later than the frames
// its resampler reports (the part of a frame its phase holds): 0.65 of the stream's frames.
constexpr int64_t kResampled44100Ns = 14'739;  // 0.65 / 44,100 s
constexpr int64_t kResampled48000Ns = 13'542;  // 0.65 / 48,000 s

struct BlockTimeCase {
    const char* name;
    PipeWireCycle cycle;
    uint32_t streamRateHz;
    uint32_t frames;
    int64_t heardNs;     // playback: the block's first frame, from the cycle's start
    int64_t capturedNs;  // capture: the same
};

TEST(PipeWireBlockTime, PlacesABlockByTheCyclesClock) {
    const BlockTimeCase cases[] = {
        {"a device without delay", {kNowNs, 0, 1, 48000, 0, 0}, 48000, 512, 0, -10'666'666},
        {"the device's delay, in graph ticks",
         {kNowNs, 480, 1, 48000, 0, 0},
         48000,
         480,
         10'000'000,
         -20'000'000},
        {"a graph at another rate than the stream",
         {kNowNs, 441, 1, 44100, 0, 0},
         48000,
         480,
         10'000'000 + kResampled48000Ns,
         -20'000'000},
        {"frames queued before the block play first",
         {kNowNs, 0, 1, 48000, 960, 0},
         48000,
         480,
         20'000'000,
         -10'000'000},
        {"the resampler's frames, at the stream's rate",
         {kNowNs, 0, 1, 48000, 0, 441},
         44100,
         441,
         10'000'000 + kResampled44100Ns,
         -20'000'000},
        {"a report without a rate adds no delay",
         {kNowNs, 480, 1, 0, 0, 0},
         48000,
         480,
         0,
         -10'000'000},
    };
    for (const BlockTimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(pipewireHeardNs(c.cycle, c.streamRateHz) - kNowNs, c.heardNs, 1);
        EXPECT_NEAR(pipewireCapturedNs(c.cycle, c.streamRateHz, c.frames) - kNowNs, c.capturedNs,
                    1);
    }
}

TEST(PipeWireChannels, MapsEveryPositionOfADeviceOrRefusesTheMap) {
    pa_channel_map stereo{};
    pa_channel_map_init_stereo(&stereo);
    uint32_t positions[8] = {};
    ASSERT_TRUE(pipewireChannelPositions(stereo, 2, positions));
    EXPECT_EQ(positions[0], SPA_AUDIO_CHANNEL_FL);
    EXPECT_EQ(positions[1], SPA_AUDIO_CHANNEL_FR);

    pa_channel_map aux{};
    pa_channel_map_init_auto(&aux, 8, PA_CHANNEL_MAP_AUX);
    ASSERT_TRUE(pipewireChannelPositions(aux, 8, positions));
    EXPECT_EQ(positions[0], SPA_AUDIO_CHANNEL_AUX0);
    EXPECT_EQ(positions[7], SPA_AUDIO_CHANNEL_AUX0 + 7);

    // A map of another width than the stream's is not the device's.
    EXPECT_FALSE(pipewireChannelPositions(stereo, 3, positions));
    pa_channel_map unknown = stereo;
    unknown.map[1] = PA_CHANNEL_POSITION_INVALID;
    EXPECT_FALSE(pipewireChannelPositions(unknown, 2, positions));
}

}  // namespace
}  // namespace ondrel
