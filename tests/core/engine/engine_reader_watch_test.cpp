// The watch over the outputs' readers on the simulated audio system: a reader that lost its lock
// for good is reported as not playing and started over, and readers that are quiet for a
// reason of their own (a long delay still filling, a muted output) are left alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "core/engine/multi_output_engine.h"
#include "core/engine/reader_watch.h"
#include "engine_fixture.h"

namespace ondrel::testkit {
namespace {

class EngineReaderWatchTest : public EngineWorld {
  public:
    EngineReaderWatchTest() {
        addDriver();
        dac = addOutput("dac", 44100);
        makeEngine();
        sim.setOutputObserver(dac, [this](AudioObjectId, const float* data, uint32_t frames,
                                          uint32_t channels, const AudioTimeStamp&) {
            for (uint32_t f = 0; f < frames; ++f)
                peak = std::max(peak, std::fabs(data[f * channels]));
        });
    }
    // Runs `seconds` of virtual time with the model's telemetry tick (ten a second) watching.
    void watchFor(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.1) {
            loop.advance(0.1);
            engine->watchReaders();
        }
    }
    // The loudest sample heard over `seconds`.
    float peakOver(double seconds) {
        peak = 0;
        watchFor(seconds);
        return peak;
    }
    AudioObjectId dac = kAudioObjectUnknown;
    float peak = 0;
};

TEST_F(EngineReaderWatchTest, AReaderThatLostItsLockIsReportedAndStartedOver) {
    engine->setOutputDevice(0, "dac");
    engine->start();
    settle();
    EXPECT_NEAR(peakOver(1.0), 0.5, 0.02);
    ASSERT_TRUE(engine->telemetry(0).primed);

    // The reader loses its lock and waits for a frame that never comes: it renders silence
    // into a stream that goes on playing.
    re_reader& reader = engine->ringEngine()->readers[0];
    reader.locked = 0;
    reader.resume_after = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(peakOver(ReaderWatch::kStalledAfterSec + 0.2), 0.0f);
    EXPECT_FALSE(engine->telemetry(0).primed) << "a silent output is not reported as playing";
    EXPECT_EQ(engine->telemetry(0).reprimes, 0);

    watchFor(ReaderWatch::kReprimeAfterSec);
    EXPECT_EQ(engine->telemetry(0).reprimes, 1);
    EXPECT_TRUE(logs.contains("reader stood still"));
    EXPECT_NEAR(peakOver(1.0), 0.5, 0.02) << "started over, the output plays again";
    EXPECT_TRUE(engine->telemetry(0).primed);
    EXPECT_EQ(engine->telemetry(0).reprimes, 1);
}

struct QuietCase {
    const char* name;
    std::function<void(MultiOutputEngine&)> setUp;
    bool heard;
};

class EngineQuietReaderTest : public EngineReaderWatchTest,
                              public ::testing::WithParamInterface<QuietCase> {};

TEST_P(EngineQuietReaderTest, IsLeftAlone) {
    engine->setOutputDevice(0, "dac");
    GetParam().setUp(*engine);
    engine->start();
    settle();
    const float heard = peakOver(5.0);
    EXPECT_EQ(heard > 0.4f, GetParam().heard);
    EXPECT_EQ(engine->telemetry(0).reprimes, 0);
    EXPECT_TRUE(engine->telemetry(0).primed);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, EngineQuietReaderTest,
    ::testing::Values(QuietCase{"a_delay_of_three_seconds_fills_first",
                                [](MultiOutputEngine& e) { e.setDelayMs(0, 3000); }, true},
                      QuietCase{"a_muted_output", [](MultiOutputEngine& e) { e.setMuted(0, true); },
                                false},
                      QuietCase{"a_plain_output", [](MultiOutputEngine&) {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct WatchStep {
    double atSec;
    bool open;
    double position;
    double written;
    double needed;
    ReaderWatch::Verdict expected;
};

struct WatchCase {
    const char* name;
    std::vector<WatchStep> steps;
};

TEST(ReaderWatchTest, TellsALostReaderFromOneThatWaitsRightly) {
    using V = ReaderWatch::Verdict;
    const WatchCase cases[] = {
        {"a moving reader plays",
         {{0.0, true, 10, 100, 0, V::playing},
          {0.5, true, 20, 200, 0, V::playing},
          {1.5, true, 30, 300, 0, V::playing}}},
        {"standing still: stalled, then started over, then again a second later",
         {{0.0, true, 10, 100, 0, V::playing},
          {0.1, true, 10, 200, 0, V::playing},
          {0.4, true, 10, 300, 0, V::stalled},
          {1.1, true, 10, 400, 0, V::reprime},
          {1.5, true, 10, 500, 0, V::stalled},
          {2.2, true, 10, 600, 0, V::reprime},
          {2.3, true, 11, 700, 0, V::playing}}},
        {"a capture that stopped stops the reader too",
         {{0.0, true, 10, 100, 0, V::playing},
          {0.5, true, 10, 100, 0, V::playing},
          {2.0, true, 10, 100, 0, V::playing}}},
        {"not enough captured yet for the reader's delay",
         {{0.0, true, 0, 100, 1000, V::playing},
          {0.5, true, 0, 500, 1000, V::playing},
          {2.0, true, 0, 900, 1000, V::playing},
          {2.1, true, 0, 1100, 1000, V::playing},
          {2.5, true, 0, 1500, 1000, V::stalled}}},
        {"a slot that closes starts afresh",
         {{0.0, true, 10, 100, 0, V::playing},
          {0.1, true, 10, 200, 0, V::playing},
          {0.5, true, 10, 300, 0, V::stalled},
          {0.6, false, 10, 400, 0, V::playing},
          {0.7, true, 10, 500, 0, V::playing},
          {0.8, true, 10, 600, 0, V::playing}}},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderWatch watch;
        for (const WatchStep& s : c.steps) {
            SCOPED_TRACE(s.atSec);
            EXPECT_EQ(watch.observe(3, {s.open, s.position, s.written, s.needed}, s.atSec),
                      s.expected);
        }
    }
    EXPECT_EQ(ReaderWatch().observe(20, {true, 0, 100, 0}, 0), ReaderWatch::Verdict::playing);
}

}  // namespace
}  // namespace ondrel::testkit
