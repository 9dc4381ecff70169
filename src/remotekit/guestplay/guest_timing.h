#pragma once
// The phone remote's offer to time new guests: which rows are untimed guests, which of
// them are still offered after the user dismissed earlier offers, the banner's sentence,
// the dismissal record kept small, and which timing passes to run in which order.
// Pure functions over values; any thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "remotekit/remote/remote_records.h"

namespace ondrel {

// One timing pass: the row to time and its role.
struct SyncPass {
    int64_t slot = 0;
    MeasureRole role = MeasureRole::target;
    bool operator==(const SyncPass&) const = default;
};

struct GuestTiming {
    // Identifies a guest across snapshots (slots move as rows come and go).
    struct Key {
        std::string name;
        RowInfo::Kind kind = RowInfo::Kind::guest;

        explicit Key(const RowInfo& row) : name(row.name), kind(row.kind) {}
        Key(std::string name, RowInfo::Kind kind) : name(std::move(name)), kind(kind) {}
        bool operator==(const Key&) const = default;

        struct Hash {
            std::size_t operator()(const Key& key) const noexcept;
        };
    };
    // How many rows with each key the user has dismissed.
    using Dismissed = std::unordered_map<Key, int, Key::Hash>;

    // Guest rows that are heard, switched on and not yet timed, in their order.
    static std::vector<RowInfo> untimed(const std::vector<RowInfo>& rows);
    // The untimed guests still to offer: each dismissal of a key hides one row of it.
    static std::vector<RowInfo> offered(const std::vector<RowInfo>& rows,
                                        const Dismissed& dismissed);
    // The record after the user dismissed the current offer.
    static Dismissed dismissing(const std::vector<RowInfo>& rows, Dismissed dismissed);
    // The record cut back to what the rows still hold.
    static Dismissed pruned(const Dismissed& dismissed, const std::vector<RowInfo>& rows);
    // The banner's sentence for `count` offered rows, `thisPhone` when one of them is this
    // phone playing as a guest.
    static std::string banner(long long count, bool thisPhone);
    // The passes to run, in order: the reference first unless the phone already knows it.
    static std::vector<SyncPass> passes(const std::vector<int64_t>& slots,
                                        std::optional<int64_t> reference, bool phoneKnown);
    // Whether to go straight on to the next pass after one with `role`.
    static bool movesOn(MeasureRole role, bool hasNextPass);
};

}  // namespace ondrel
