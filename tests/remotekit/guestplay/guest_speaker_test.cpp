#include "remotekit/guestplay/guest_speaker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace ondrel {
namespace {

using Phase = GuestSpeakerState::Phase;

GuestSpeakerState in(Phase phase) {
    GuestSpeakerState s;
    s.phase = phase;
    return s;
}

TEST(GuestSpeakerState, Joining) {
    for (Phase from : {Phase::join, Phase::removed, Phase::full, Phase::unsupported}) {
        GuestSpeakerState s = in(from);
        s.lostSince = 3.0;
        EXPECT_TRUE(s.join());
        EXPECT_EQ(s, in(Phase::joining));
    }
    for (Phase from : {Phase::joining, Phase::playing, Phase::paused, Phase::reconnecting}) {
        GuestSpeakerState s = in(from);
        EXPECT_FALSE(s.join());
        EXPECT_EQ(s.phase, from);
    }
    GuestSpeakerState s = in(Phase::reconnecting);
    s.lostSince = 1.0;
    s.leave();
    EXPECT_EQ(s, GuestSpeakerState{});
}

TEST(GuestSpeakerState, LosingTheConnection) {
    const struct {
        Phase from;
        int code;
        std::optional<std::string_view> status;
        bool reconnect;
        Phase to;
    } cases[] = {
        {Phase::playing, 4001, "full", false, Phase::removed},
        {Phase::playing, 1006, "removed", false, Phase::removed},
        {Phase::paused, 4002, std::nullopt, false, Phase::full},
        {Phase::joining, 1006, "full", false, Phase::full},
        {Phase::playing, 1006, "member", true, Phase::reconnecting},
        {Phase::playing, 1006, "open", true, Phase::reconnecting},
        {Phase::playing, 1001, std::nullopt, true, Phase::reconnecting},
        {Phase::join, 4001, std::nullopt, false, Phase::join},  // not in: nothing changes
        {Phase::removed, 1006, std::nullopt, false, Phase::removed},
    };
    for (const auto& c : cases) {
        GuestSpeakerState s = in(c.from);
        EXPECT_EQ(s.lost(c.code, c.status, 50.0), c.reconnect) << c.code;
        EXPECT_EQ(s.phase, c.to) << c.code;
        EXPECT_EQ(s.lostSince, c.reconnect ? std::optional(50.0) : std::nullopt) << c.code;
    }
}

TEST(GuestSpeakerState, ReconnectingPatience) {
    GuestSpeakerState s = in(Phase::playing);
    EXPECT_TRUE(s.lost(1006, std::nullopt, 100.0));
    EXPECT_TRUE(s.lost(1006, std::nullopt, 110.0));
    EXPECT_EQ(s.lostSince, 100.0);
    EXPECT_FALSE(s.lost(1006, std::nullopt, 115.0));
    EXPECT_EQ(s, GuestSpeakerState{});

    // A hello between losses starts a fresh patience.
    GuestSpeakerState t = in(Phase::playing);
    t.lost(1006, std::nullopt, 100.0);
    t.hello();
    EXPECT_EQ(t, in(Phase::joining));
    EXPECT_TRUE(t.lost(1006, std::nullopt, 114.9));
    EXPECT_TRUE(t.lost(1006, std::nullopt, 129.8));
    EXPECT_FALSE(t.lost(1006, std::nullopt, 129.9));
}

TEST(GuestSpeakerState, Streams) {
    GuestSpeakerState s = in(Phase::reconnecting);
    s.lostSince = 4.0;
    EXPECT_TRUE(s.streamStarted(48000, 2, 16));
    EXPECT_EQ(s, in(Phase::playing));
    s.idle();
    EXPECT_EQ(s.phase, Phase::playing);
    s.streamEnded();
    EXPECT_EQ(s.phase, Phase::paused);
    for (Phase stays : {Phase::paused, Phase::reconnecting, Phase::join}) {
        GuestSpeakerState t = in(stays);
        t.streamEnded();
        t.idle();
        EXPECT_EQ(t.phase, stays);
    }
    GuestSpeakerState j = in(Phase::joining);
    j.idle();
    EXPECT_EQ(j.phase, Phase::paused);

    const struct {
        int rate, channels, bits;
    } unplayable[] = {{44100, 2, 16}, {48000, 1, 16}, {48000, 2, 24}};
    for (const auto& f : unplayable) {
        GuestSpeakerState u = in(Phase::playing);
        EXPECT_FALSE(u.streamStarted(f.rate, f.channels, f.bits));
        EXPECT_EQ(u.phase, Phase::unsupported);
    }
    GuestSpeakerState out = in(Phase::full);
    EXPECT_FALSE(out.streamStarted(48000, 2, 16));
    EXPECT_EQ(out.phase, Phase::full);
}

TEST(GuestSpeaker, PlayoutStart) {
    EXPECT_EQ(GuestSpeaker::playoutStartUs(100.0, 2.5, 200), 102'300'000);
    EXPECT_EQ(GuestSpeaker::playoutStartUs(100.0, 2.5, 200.9), 102'299'100);
    EXPECT_EQ(GuestSpeaker::playoutStartUs(0.0000005, 0, 0), 1);  // halves away from zero
    EXPECT_EQ(GuestSpeaker::playoutStartUs(-0.0000005, 0, 0), -1);
    EXPECT_EQ(GuestSpeaker::playoutStartUs(10.0, -3.0, 0), 7'000'000);
    EXPECT_TRUE(GuestSpeaker::plays(48000, 2, 16));
    EXPECT_FALSE(GuestSpeaker::plays(48000, 2, 32));
}

TEST(GuestRenderClock, TakesOnlyNews) {
    GuestRenderClock c;
    EXPECT_EQ(c.read(), std::pair(std::optional<double>{}, 0.0));
    EXPECT_EQ(c.read(std::optional<double>(1.5), 0.02), std::pair(std::optional(1.5), 0.02));
    EXPECT_EQ(c.read(), std::pair(std::optional(1.5), 0.02));
    EXPECT_EQ(c.read(std::nullopt, 0.04), std::pair(std::optional(1.5), 0.04));
    // An offset update that is itself absent clears the offset and keeps the latency.
    EXPECT_EQ(c.read(std::optional<double>{}), std::pair(std::optional<double>{}, 0.04));
}

}  // namespace
}  // namespace ondrel
