// The telemetry tick while sending, the drift log's lines, clip marks and the levels.

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/model/model_fixture.h"
#include "core/engine/debug_log_writer.h"
#include "core/engine/multi_output_engine.h"
#include "ring_engine/ring_engine_types.h"

namespace ondrel::testkit {
namespace {

using Telemetry = ModelWorld;

std::vector<std::string> lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

size_t fields(const std::string& line) {
    return static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

TEST_F(Telemetry, DriftLogLinesOnlyWhileAskedFor) {
    storeRows({local("speakers"), local("usb")});
    AppModel& m = makeModel();
    m.startStop();
    settle();
    loop.advance(0.5);
    m.debugLog().close();
    EXPECT_FALSE(std::filesystem::exists(dir / "drift.csv")) << "off: no file at all";

    defaults.set("debugLog", true);
    loop.advance(0.35);  // three or four ticks, by where the last one falls
    m.startStop();       // the stop closes the log
    const std::vector<std::string> written = lines(dir / "drift.csv");
    ASSERT_GE(written.size(), 3u);
    ASSERT_LE(written.size(), 4u);
    for (const std::string& line : written) EXPECT_EQ(fields(line), 7u) << line;
    EXPECT_NE(written[0].find(",44100"), std::string::npos);
}

TEST_F(Telemetry, RowsFollowTheEngineAndStopClearsThem) {
    storeRows({local("speakers")});
    AppModel& m = makeModel();
    m.startStop();
    settle();
    loop.advance(0.5);
    ASSERT_TRUE(m.rows()[0].primed);
    EXPECT_FALSE(m.isPriming(0));
    EXPECT_FALSE(m.rows()[0].measureHintDue);
    loop.advance(121);
    EXPECT_TRUE(m.rows()[0].measureHintDue) << "after two minutes of playing";

    m.startStop();
    EXPECT_FALSE(m.rows()[0].primed);
    EXPECT_FALSE(m.rows()[0].primedSince);
    EXPECT_FALSE(m.rows()[0].measureHintDue);
    EXPECT_EQ(m.rows()[0].ppm, 0);
    EXPECT_FALSE(m.masterEQClippedAt());
}

TEST_F(Telemetry, ARowWhoseOutputFellSilentSaysSoUntilItPlaysAgain) {
    storeRows({local("speakers")});
    AppModel& m = makeModel();
    m.startStop();
    settle();
    loop.advance(0.5);
    ASSERT_FALSE(m.isPriming(0));
    // The output's reader loses its lock and waits for a frame that never comes, while its
    // device goes on playing what it renders: silence.
    re_reader& reader = m.engine().ringEngine()->readers[0];
    reader.locked = 0;
    reader.resume_after = std::numeric_limits<uint64_t>::max();
    loop.advance(0.6);
    EXPECT_TRUE(m.isPriming(0)) << "the row does not say it plays";
    loop.advance(1.0);
    EXPECT_EQ(m.engine().telemetry(0).reprimes, 1);
    EXPECT_FALSE(m.isPriming(0)) << "started over, it plays again";
}

TEST_F(Telemetry, ConnectionsStallAfterTwelveSeconds) {
    OutputSettings air;
    air.airplayID = "kitchen";
    storeRows({local("speakers"), air});
    AppModel& m = makeModel();
    m.startStop();
    m.updateRow(1, [&](RowState& r) { r.connectingSince = loop.now(); });
    loop.advance(11.05);
    EXPECT_FALSE(m.rows()[1].connectStalled);
    loop.advance(2);
    EXPECT_TRUE(m.rows()[1].connectStalled);
}

TEST(ClipMarks, NextMark) {
    struct Case {
        std::optional<double> previous;
        bool clipped;
        std::optional<double> expected;
    };
    const double now = 100;
    const std::vector<Case> cases = {
        {std::nullopt, true, now},     {std::nullopt, false, std::nullopt},
        {now - 0.5, true, now - 0.5},  {now - 1.2, true, now},
        {now - 1.2, false, now - 1.2}, {now - 1.6, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppModel::nextClipMark(c.previous, c.clipped, now), c.expected);
    }
}

TEST(Levels, EnvelopeValue) {
    const std::vector<float> history{0.0f, 1.0f};
    struct Case {
        double ago;
        double expected;
    };
    for (const Case& c :
         {Case{0, 1.0}, Case{0.25, 0.75}, Case{1, 0.0}, Case{1.5, 0}, Case{-0.1, 0}}) {
        EXPECT_DOUBLE_EQ(AppModel::envelopeValue(history, c.ago, 1.0), c.expected) << c.ago;
    }
    EXPECT_EQ(AppModel::envelopeValue(std::vector<float>{1.0f}, 0, 1.0), 0);
}

TEST_F(Telemetry, LevelsRiseWithTheSoundAndFallWhenMuted) {
    OutputSettings a = local("speakers");
    a.delayMs = 40;
    OutputSettings b = local("usb");
    b.delayMs = -20;
    OutputSettings unassigned;
    unassigned.delayMs = 900;
    storeRows({a, b, unassigned});
    AppModel& m = makeModel();
    EXPECT_EQ(m.earliestDelayMs(), -20);
    EXPECT_EQ(m.spreadMs(), 60);
    EXPECT_TRUE(m.drawsWaveform(0));
    EXPECT_FALSE(m.drawsWaveform(2));

    m.startStop();
    settle();
    loop.advance(1.0);
    double level = 0;
    for (int frame = 1; frame <= 20; ++frame) level = m.level(0, loop.now() + frame * 0.05);
    EXPECT_GT(level, 0.5) << "a 0.5 sine at full volume";

    m.setMuted(0, true);
    const double before = m.level(0, loop.now() + 2.0);
    const double after = m.level(0, loop.now() + 2.25);
    EXPECT_NEAR(after, before * std::exp(-0.25 / 0.32), 0.01);
}

}  // namespace
}  // namespace ondrel::testkit
