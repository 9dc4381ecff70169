#include "core/cast/cast_sync_session.h"

namespace ondrel {

std::optional<CastSyncSession::SyncChange> CastSyncSession::receiverReport(bool reportedSynced,
                                                                           bool playing) {
    const bool inSync =
        reportedSynced && playing && client && streamingTo && *streamingTo == *client;
    if (inSync == synced) return std::nullopt;
    synced = inSync;
    if (inSync) {
        everSynced = true;
        return SyncChange::becameSynced;
    }
    return SyncChange::lostSync;
}

}  // namespace ondrel
