#include "remotekit/guestplay/audio_session_plan.h"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

using Use = AudioSessionUse;
using Plan = AudioSessionPlan;
using Step = AudioSessionClaims::Step;
using Port = AudioSessionPlan::OutputPort;

TEST(AudioSessionPlan, PlanForUses) {
    const struct {
        std::set<Use> uses;
        std::optional<Plan> plan;
    } cases[] = {
        {{}, std::nullopt},
        {{Use::output}, Plan::playback},
        {{Use::input}, Plan::record},
        {{Use::output, Use::input}, Plan::playAndRecord},
        {{Use::hostOutput}, Plan::playAndRecord},
        {{Use::hostOutput, Use::input}, Plan::playAndRecord},
    };
    for (const auto& c : cases) EXPECT_EQ(Plan::forUses(c.uses), c.plan);
    EXPECT_EQ(Plan::playback.ioBuffer, 0.02);
    EXPECT_EQ(Plan::record.mode, Plan::Mode::measurement);
    EXPECT_TRUE(Plan::playAndRecord.allowBluetoothA2DP);

    EXPECT_TRUE(Plan::playAndRecord.movesToLoudspeaker({Port::bluetooth, Port::earpiece}));
    EXPECT_FALSE(Plan::playAndRecord.movesToLoudspeaker({Port::headphones}));
    EXPECT_FALSE(Plan::playback.movesToLoudspeaker({Port::earpiece}));
}

TEST(AudioSessionClaims, ClaimsAndReleases) {
    AudioSessionClaims c;
    EXPECT_EQ(c.claim(Use::output), Step::apply(Plan::playback));
    EXPECT_EQ(c.claim(Use::output), Step::none());
    EXPECT_EQ(c.claim(Use::hostOutput), Step::apply(Plan::playAndRecord));
    EXPECT_EQ(c.release(Use::hostOutput), Step::apply(Plan::playback));
    EXPECT_EQ(c.release(Use::hostOutput), Step::none());  // not held

    // While the microphone listens, a released output lingers and the plan stays.
    EXPECT_EQ(c.claim(Use::input), Step::apply(Plan::playAndRecord));
    EXPECT_EQ(c.release(Use::output), Step::none());
    EXPECT_TRUE(c.lingering.contains(Use::output));
    EXPECT_EQ(c.plan(), Plan::playAndRecord);
    EXPECT_EQ(c.release(Use::input), Step::deactivate());
    EXPECT_EQ(c, AudioSessionClaims{});

    // Claimed again meanwhile: the release of the microphone falls back to playback.
    AudioSessionClaims d;
    d.claim(Use::output);
    d.claim(Use::input);
    d.release(Use::output);
    EXPECT_EQ(d.claim(Use::output), Step::none());
    EXPECT_FALSE(d.lingering.contains(Use::output));
    EXPECT_EQ(d.release(Use::input), Step::apply(Plan::playback));
}

TEST(AudioSessionClaims, FailuresAndReapplying) {
    AudioSessionClaims c;
    EXPECT_EQ(c.reapply(), Step::none());
    EXPECT_EQ(c.applied, std::nullopt);

    c.claim(Use::output);
    c.forget();
    EXPECT_EQ(c.claim(Use::output), Step::apply(Plan::playback));

    // A failed new claim is undone; a failed step for a held use keeps the use.
    c.claim(Use::input);
    c.failed(Use::input, false);
    EXPECT_FALSE(c.holds(Use::input));
    EXPECT_EQ(c.applied, std::nullopt);
    c.failed(Use::output, true);
    EXPECT_TRUE(c.holds(Use::output));
    EXPECT_EQ(c.reapply(), Step::apply(Plan::playback));
    EXPECT_EQ(c.applied, Plan::playback);
}

}  // namespace
}  // namespace ondrel
