#include "core/cast/cast_sync_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ondrel {
namespace {

using Change = CastSyncSession::SyncChange;

TEST(CastSyncSession, IsInSyncOnlyOnTheConnectionItStreamsTo) {
    struct Step {
        std::optional<int64_t> client;
        std::optional<int64_t> streamingTo;
        bool synced;
        bool playing;
        std::optional<Change> change;
        bool nowSynced;
    };
    const std::vector<Step> steps = {
        {1, std::nullopt, true, true, std::nullopt, false},  // stream not begun yet
        {2, 1, true, true, std::nullopt, false},             // begun on an earlier connection
        {2, 2, true, true, Change::becameSynced, true},
        {2, 2, true, true, std::nullopt, true},
        {2, 2, true, false, Change::lostSync, false},  // synced but not playing
        {2, 2, false, true, std::nullopt, false},
        {2, 2, true, true, Change::becameSynced, true},
        {3, 2, true, true, Change::lostSync, false},  // a new connection, not streamed yet
    };
    CastSyncSession session;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        session.client = step.client;
        session.streamingTo = step.streamingTo;
        EXPECT_EQ(session.receiverReport(step.synced, step.playing), step.change) << i;
        EXPECT_EQ(session.synced, step.nowSynced) << i;
        EXPECT_EQ(session.everSynced, i >= 2) << i;  // never cleared by a report
    }
}

}  // namespace
}  // namespace ondrel
