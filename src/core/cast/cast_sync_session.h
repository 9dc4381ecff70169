#pragma once
// What the synced Cast sender knows of the receiver application on its device, and how each
// of the receiver's reports changes the "in sync" state. A plain value; the sender keeps it
// on its own queue.

#include <cstdint>
#include <optional>

namespace ondrel {

struct CastSyncSession {
    enum class SyncChange { becameSynced, lostSync };

    std::optional<int64_t> client;  // the receiver's current connection id
    bool everConnected = false;
    bool helloSeen = false;              // the current connection's hello was answered
    std::optional<int64_t> streamingTo;  // the connection the stream was begun on
    bool synced = false;
    bool everSynced = false;

    // Folds one report in. The receiver is in sync only while it says synced and playing and
    // the stream was begun on its current connection. Gives the change, or none.
    std::optional<SyncChange> receiverReport(bool reportedSynced, bool playing);

    bool operator==(const CastSyncSession&) const = default;
};

}  // namespace ondrel
